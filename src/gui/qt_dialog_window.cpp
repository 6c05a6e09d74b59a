/*
 * Builds the dialog's widgets from the template, keeps those that have an id in one map, and
 * carries out the DialogWindow calls on them. The calls that touch a widget go through
 * OnGuiThread, which runs them at once on the window's own thread and otherwise queues them there
 * and waits. The other way, clicks, posted commands, close requests and drops end in the handlers
 * the owner has set. Once Destroy has set the shared destroyed_ flag, these handlers are no longer
 * called, even for events queued before it. The modal dialogs are left to a StandardDialogs
 * object.
 */
#include "gui/qt_dialog_window.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMetaObject>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QThread>

#include <type_traits>

#include "app/dialog_resource.h"

namespace marivent {
namespace {

// The dialog font here; the template names a font this platform lacks.
constexpr char kFontFamily[] = "IPAPGothic";

// A push-like check box whose state only the dialog sets: a click reports
// the command and leaves the state alone.
class ManualCheckButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  // The button calls this on a click, before it emits clicked; the base version would toggle the
  // check mark. Left empty, the mark changes through CheckButton alone.
  void nextCheckState() override {}
};

// Null becomes an empty text. Bytes that are not valid UTF-8 are replaced, so the QString can't
// give back the original bytes.
QString FromUtf8(const char* text) { return QString::fromUtf8(text == nullptr ? "" : text); }

// The local files and folders a drag carries, as file-system bytes; empty
// when it carries anything else as well.
std::vector<std::string> DroppedPaths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    // One URL that isn't a local file refuses the whole drag, also the paths already collected:
    // two files and a web link give an empty list.
    if (!url.isLocalFile()) return {};
    paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  }
  return paths;
}

}  // namespace

QtDialogWindow::QtDialogWindow(std::unique_ptr<StandardDialogs> dialogs)
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      dialogs_(dialogs ? std::move(dialogs) : CreateQtStandardDialogs()),
      dialogFont_(QString::fromLatin1(kFontFamily), kDialogFontPoints) {
  // Set before the controls are made, since they inherit it and the combo boxes take their height
  // from it.
  setFont(dialogFont_);
  // Dialog base units as the dialog manager measures them: the average width
  // of the Latin letters, rounded, and the font's height.
  const QFontMetrics metrics(dialogFont_);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // There are 52 letters, so dividing by 26 gives twice the average width, and adding 1 before
  // halving rounds it. A total of 390 pixels gives 15, then 16 / 2 = 8 for an average of 7.5.
  baseUnitX_ = (letters / 26 + 1) / 2;
  baseUnitY_ = metrics.height();
  // Needs both base units, so it can't move above them.
  setFixedSize(DialogUnitsToPixels(0, 0, kDialogWidth, kDialogHeight).size());
  BuildControls();
}

QtDialogWindow::~QtDialogWindow() = default;

// A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
// Position and size are cut to whole pixels separately: with a base width of 7, x = 1 and width =
// 1 give 1 pixel each, though 2 units together would be 3.
QRect QtDialogWindow::DialogUnitsToPixels(int x, int y, int width, int height) const {
  return QRect(x * baseUnitX_ / 4, y * baseUnitY_ / 8, width * baseUnitX_ / 4,
               height * baseUnitY_ / 8);
}

// Makes one widget per template entry, in template order. That order matters for the radio
// buttons, which join the group begun before them.
void QtDialogWindow::BuildControls() {
  QButtonGroup* radioGroup = nullptr;
  std::vector<QWidget*> groupBoxes;
  for (const ControlTemplate& control : DialogTemplate()) {
    const QString text = FromUtf8(control.text);
    QWidget* widget = nullptr;
    QRect geometry = DialogUnitsToPixels(control.x, control.y, control.width, control.height);
    switch (control.kind) {
      case ControlKind::kDefaultPushButton:
      case ControlKind::kPushButton: {
        auto* button = new QPushButton(text, this);
        button->setDefault(control.kind == ControlKind::kDefaultPushButton);
        widget = button;
        break;
      }
      case ControlKind::kPushLikeCheckBox: {
        auto* button = new ManualCheckButton(text, this);
        button->setCheckable(true);
        // In a QDialog push buttons are auto-default, so Enter would press this one while it has
        // the focus.
        button->setAutoDefault(false);
        widget = button;
        break;
      }
      case ControlKind::kAutoRadioButton: {
        auto* button = new QRadioButton(text, this);
        // A radio button with the group style starts a new group, and those after it without the
        // style join it. All have the same parent, so without groups of their own they would
        // exclude each other across the whole dialog. The style is looked at here for radio
        // buttons alone.
        if (control.styles & kStyleGroup || radioGroup == nullptr)
          radioGroup = new QButtonGroup(this);
        radioGroup->addButton(button);
        widget = button;
        break;
      }
      case ControlKind::kAutoCheckBox:
        widget = new QCheckBox(text, this);
        break;
      case ControlKind::kGroupBox:
        widget = new QGroupBox(text, this);
        groupBoxes.push_back(widget);
        break;
      case ControlKind::kDropDownList: {
        auto* combo = new QComboBox(this);
        // The template's height includes the drop-down part.
        geometry.setHeight(combo->sizeHint().height());
        widget = combo;
        break;
      }
      case ControlKind::kListBox: {
        auto* list = new QListWidget(this);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        widget = list;
        break;
      }
      case ControlKind::kProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        widget = bar;
        break;
      }
      case ControlKind::kStaticLeft:
      case ControlKind::kStaticCenter: {
        auto* label = new QLabel(text, this);
        // Otherwise the label would take text that looks like HTML for markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(
            (control.kind == ControlKind::kStaticCenter ? Qt::AlignHCenter : Qt::AlignLeft) |
            Qt::AlignVCenter);
        widget = label;
        break;
      }
    }
    // Without the tab stop style a control gets no focus from a click either.
    if (!(control.styles & kStyleTabStop)) widget->setFocusPolicy(Qt::NoFocus);
    widget->setGeometry(geometry);
    widget->setProperty("controlId", control.id);
    // Controls without an id of their own stay out of the map: Control can't find them, and a
    // click on them reports no command.
    if (control.id == kIdNone) continue;
    controls_[control.id] = widget;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      const int id = control.id;
      // clicked comes from the user's clicks and not from setChecked, so CheckButton doesn't set
      // off a command.
      connect(button, &QAbstractButton::clicked, this, [this, id] { RunCommand(id); });
    }
  }
  // A group box frames the controls in it; it must not cover them.
  for (QWidget* box : groupBoxes) box->lower();
}

void QtDialogWindow::SetHandlers(std::function<void(int)> onCommand,
                                 std::function<void()> onClose) {
  onCommand_ = std::move(onCommand);
  onClose_ = std::move(onClose);
}

void QtDialogWindow::SetDropHandler(std::function<void(const std::vector<std::string>&)> onDrop) {
  onDrop_ = std::move(onDrop);
  // An empty handler turns drops off again.
  setAcceptDrops(static_cast<bool>(onDrop_));
}

void QtDialogWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!destroyed_ && onDrop_ && !DroppedPaths(event->mimeData()).empty())
    event->acceptProposedAction();
}

void QtDialogWindow::dropEvent(QDropEvent* event) {
  // The mime data belongs to the drop event, so the paths are copied out now and the queued call
  // keeps its own copy.
  const std::vector<std::string> paths = DroppedPaths(event->mimeData());
  if (destroyed_ || !onDrop_ || paths.empty()) return;
  event->acceptProposedAction();
  // After the drop has ended: the conversion may open message boxes, and the
  // program the files came from waits until the drop is done.
  QMetaObject::invokeMethod(
      this,
      [this, paths] {
        // Checked again, as the window may have been destroyed or the handler taken away since the
        // drop.
        if (!destroyed_ && onDrop_) onDrop_(paths);
      },
      Qt::QueuedConnection);
}

void QtDialogWindow::RunCommand(int id) {
  if (!destroyed_ && onCommand_) onCommand_(id);
}

QWidget* QtDialogWindow::Control(int id) const {
  auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

template <class T>
T* QtDialogWindow::ControlAs(int id) const {
  // Null for an unknown id as well as for a control of another type, so callers need one test for
  // both.
  return qobject_cast<T*>(Control(id));
}

// Runs f on the window's thread and returns its result. Callers may capture by reference and pass
// plain pointers, because the call doesn't return before f has ended. The return type is deduced,
// so this must stay above its first use.
template <class F>
auto QtDialogWindow::OnGuiThread(F f) {
  using Result = std::invoke_result_t<F>;
  // A blocking queued call from the window's own thread would wait for itself forever.
  if (QThread::currentThread() == thread()) return f();
  if constexpr (std::is_void_v<Result>) {
    QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
  } else {
    // The result type needs a default constructor; the queued call assigns to it before the wait
    // ends.
    Result result{};
    QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection, &result);
    return result;
  }
}

void QtDialogWindow::SetTitle(const char* text) {
  OnGuiThread([&] { setWindowTitle(FromUtf8(text)); });
}

void QtDialogWindow::SetItemText(int id, const char* text) {
  OnGuiThread([&] {
    const QString value = FromUtf8(text);
    // Labels and buttons take a text here; for other controls the call does nothing.
    if (auto* label = ControlAs<QLabel>(id)) {
      label->setText(value);
    } else if (auto* button = ControlAs<QAbstractButton>(id)) {
      button->setText(value);
    }
  });
}

void QtDialogWindow::CheckButton(int id, bool checked) {
  OnGuiThread([&] {
    auto* button = ControlAs<QAbstractButton>(id);
    if (button == nullptr) return;
    // An exclusive radio button refuses to be unchecked by itself.
    auto* radio = qobject_cast<QRadioButton*>(button);
    QButtonGroup* group = radio != nullptr ? radio->group() : nullptr;
    // The group is made exclusive again right after, and may then have no checked button until one
    // is checked.
    if (!checked && group != nullptr) group->setExclusive(false);
    button->setChecked(checked);
    if (!checked && group != nullptr) group->setExclusive(true);
  });
}

bool QtDialogWindow::IsButtonChecked(int id) {
  return OnGuiThread([&] {
    auto* button = ControlAs<QAbstractButton>(id);
    return button != nullptr && button->isChecked();
  });
}

void QtDialogWindow::EnableItem(int id, bool enabled) {
  OnGuiThread([&] {
    if (QWidget* widget = Control(id)) widget->setEnabled(enabled);
  });
}

void QtDialogWindow::SetProgressRange(int id, int low, int high) {
  OnGuiThread([&] {
    if (auto* bar = ControlAs<QProgressBar>(id)) bar->setRange(low, high);
  });
}

void QtDialogWindow::SetProgressPosition(int id, int position) {
  OnGuiThread([&] {
    // The bar ignores a value outside its range: 150 in a range of 0 to 100 leaves it as it was.
    // Set the range first.
    if (auto* bar = ControlAs<QProgressBar>(id)) bar->setValue(position);
  });
}

int QtDialogWindow::ListBoxCount(int id) {
  return OnGuiThread([&] {
    auto* list = ControlAs<QListWidget>(id);
    return list == nullptr ? kControlError : list->count();
  });
}

int QtDialogWindow::ListBoxInsert(int id, int index, const char* text) {
  return OnGuiThread([&] {
    auto* list = ControlAs<QListWidget>(id);
    // index may equal the count, which appends: a list of 3 takes 0 to 3. The test comes before
    // the item is made, so a refused call leaves nothing to free.
    if (list == nullptr || index < 0 || index > list->count()) return kControlError;
    auto* item = new QListWidgetItem(FromUtf8(text));
    // The exact bytes, for the saved log: a file name need not be valid UTF-8.
    item->setData(Qt::UserRole, QByteArray(text == nullptr ? "" : text));
    list->insertItem(index, item);
    return index;
  });
}

int QtDialogWindow::ListBoxDelete(int id, int index) {
  return OnGuiThread([&] {
    auto* list = ControlAs<QListWidget>(id);
    if (list == nullptr || index < 0 || index >= list->count()) return kControlError;
    // takeItem hands the item over to the caller, who must delete it. The result is the count
    // left, so deleting from 3 items returns 2.
    delete list->takeItem(index);
    return list->count();
  });
}

void QtDialogWindow::ListBoxReset(int id) {
  OnGuiThread([&] {
    if (auto* list = ControlAs<QListWidget>(id)) list->clear();
  });
}

std::optional<std::string> QtDialogWindow::ListBoxText(int id, int index) {
  return OnGuiThread([&]() -> std::optional<std::string> {
    auto* list = ControlAs<QListWidget>(id);
    // item gives null for an index out of range, so no separate test is needed.
    QListWidgetItem* item = list == nullptr ? nullptr : list->item(index);
    if (item == nullptr) return std::nullopt;
    // The bytes ListBoxInsert stored, not the shown text, which may have lost some.
    return item->data(Qt::UserRole).toByteArray().toStdString();
  });
}

int QtDialogWindow::ComboBoxAdd(int id, const char* text) {
  return OnGuiThread([&] {
    auto* combo = ControlAs<QComboBox>(id);
    if (combo == nullptr) return kControlError;
    // The first entry added to an empty combo box becomes the current one, so ComboBoxSelection
    // then gives 0 without a ComboBoxSelect.
    combo->addItem(FromUtf8(text));
    return combo->count() - 1;
  });
}

bool QtDialogWindow::ComboBoxSelect(int id, int index) {
  return OnGuiThread([&] {
    auto* combo = ControlAs<QComboBox>(id);
    // An index of -1 would clear the selection in Qt, so it is refused like one past the end.
    if (combo == nullptr || index < 0 || index >= combo->count()) return false;
    combo->setCurrentIndex(index);
    return true;
  });
}

int QtDialogWindow::ComboBoxSelection(int id) {
  return OnGuiThread([&] {
    auto* combo = ControlAs<QComboBox>(id);
    if (combo == nullptr || combo->currentIndex() < 0) return kControlError;
    return combo->currentIndex();
  });
}

void QtDialogWindow::MessageBox(const char* text, const char* caption, bool owned) {
  // A caller on another thread waits until ShowMessage returns.
  OnGuiThread(
      [&] { dialogs_->ShowMessage(owned ? this : nullptr, FromUtf8(text), FromUtf8(caption)); });
}

void QtDialogWindow::PostCommand(int id) {
  // Queued even when called on the GUI thread, so the command runs after the caller has returned
  // to the event loop. Nothing waits for it.
  QMetaObject::invokeMethod(
      this, [this, id] { RunCommand(id); }, Qt::QueuedConnection);
}

void QtDialogWindow::PostClose() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!destroyed_ && onClose_) onClose_();
      },
      Qt::QueuedConnection);
}

void QtDialogWindow::Destroy() {
  // Set first, so that nothing set off by hiding or by the signal reaches the handlers. The
  // widgets themselves stay alive until the window is deleted. Call this on the GUI thread, as it
  // doesn't go through OnGuiThread.
  destroyed_ = true;
  hide();
  emit closedForGood();
}

ChooserAnswer QtDialogWindow::ChooseFiles(const FileChooserSettings& settings,
                                          std::vector<std::string>* paths) {
  // Runs on the calling thread, which must therefore be the GUI thread; the same holds for
  // ChooseFolder.
  return dialogs_->ChooseFiles(this, settings, paths);
}

ChooserAnswer QtDialogWindow::ChooseFolder(const char* title, std::string* folder) {
  return dialogs_->ChooseFolder(this, FromUtf8(title), folder);
}

std::optional<std::string> QtDialogWindow::DocumentsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Empty when Qt can't determine a location. A path that is returned need not exist yet.
  if (folder.isEmpty()) return std::nullopt;
  return QFile::encodeName(folder).toStdString();
}

void QtDialogWindow::closeEvent(QCloseEvent* event) {
  // The dialog decides: during a job it aborts first and closes later.
  event->ignore();
  // The ignored event leaves the window open; it goes away when the handler's side calls Destroy.
  if (!destroyed_ && onClose_) onClose_();
}

// The base version would hide the window without asking onClose_.
void QtDialogWindow::reject() {}

}  // namespace marivent
