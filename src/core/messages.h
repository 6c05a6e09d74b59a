// Every message of the program, by id: its Japanese text (the dialog's, word
// for word), its English text and the arguments it takes. The library
// records ids with their arguments (ErrorContext, the job monitor's reports);
// each front end words them in its language (FormatMessage). Nothing matches
// texts: a caller that needs to know which message it has compares ids.
//
// The table is constant; every function here is safe from any thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace marivent {

enum class MessageId : std::uint16_t {
  kNone,
  // The job's thread.
  kStoppedByUser,
  kCannotInitPaths,
  kNoExeFolder,
  kCannotSetOutputRoot,
  kNoInputPathMemory,
  kCannotCreateFileStream,
  kCannotOpenInput,
  kCannotRecordFileName,
  kCannotSetArchiveFolder,
  kNotAnArchive,
  kJobOutOfMemory,
  // The archive walk.
  kPurposeWalk,
  kNoEntryName,
  kCannotRecordEntryName,
  kCannotSetNestedFolder,
  kEntryNotWritten,
  kNestedTooDeep,
  kEntryOutOfMemory,
  // The limits.
  kPixelLimit,
  kFileLimit,
  kByteLimit,
  // The archive reader.
  kStreamSizeUnreadable,
  kStreamPositionInvalid,
  kPurposeReader,
  kStreamNotRestoredOpening,
  kStreamNotRestoredClosing,
  kCannotSeekIndex,
  kCannotReadHeader,
  kPurposeIndex,
  kCannotReadIndex,
  kStreamNotRestoredIndex,
  kNoSuchEntryNumber,
  kCannotSeekEntry,
  kPurposeStoredData,
  kPurposeDecodedData,
  kCannotReadStored,
  kDecodingFailed,
  kCannotCreateEntryStream,
  // The entry writer.
  kEntrySizeUnreadable,
  kEntryOffsetBeyondSize,
  kOutputStreamNotBuilt,
  kPngTestFailed,
  kOggTestFailed,
  kWaveTestFailed,
  kBitmapTestFailed,
  kPurposeCopyBuffer,
  kNoOutputName,
  kOutputNotCreated,
  kEntryReadFailed,
  kOutputWriteFailed,
  // The image writer.
  kImageStreamNotBuilt,
  kAlphaTestFailed,
  kUnknownFormat,
  kNoImagePath,
  kImageNotCreated,
  kImageWriteFailed,
  // The folder listing.
  kListingInvalidRoot,
  kListingRootTooLongForCopy,
  kListingNoRootMemory,
  kListingCannotRead,
  kListingCannotReadOn,
  kListingNoFileFound,
  kListingPathTooLong,
  kListingRootPathTooLong,
  kListingResultTooLong,
  kListingCannotTerminate,
  kListingNoTextMemory,
  kListingNoFolderMemory,
  kListingNoRelativeMemory,
  kListingNoFileListMemory,
  kListingNoNameMemory,
  kListingNoPathListMemory,
  kListingNoPathListOutMemory,
  // The error record's memory message; its purpose is another message.
  kOutOfMemoryFor,
  kPurposeData,
  // The command line's own lines.
  kFileLimitNotOpened,
  kByteLimitNotOpened,
  kNotRegularFile,
  kPatternMatchedNothing,
  kPatternNoFileNorEntry,
  kCannotWriteStdout,
  kCannotOpenFile,
  kNotAnArchiveShort,
  kOutOfMemory,
  kCannotCreateFolder,
  kCannotWriteFolder,
  kCannotWriteLog,
  kLogIsInput,
  kCannotStartWorker,
  kNoDisplay,
  kCannotReadCurrentFolder,
  kNestedTooDeepNotOpened,
  kStopping,
  kProgressArchive,
  kEntriesDone,
  kEntryDone,
  kFilesWritten,
  kFileWritten,
  kBytesWritten,
  kCountEntries,
  kCountEntry,
  kCountBytes,
  kCountByte,
  kTwoParts,
  kListSeparator,
  kSummary,
  kNotArchives,
  kNotOneArchive,
  kTruncatedIndex,
  kBadIndexEntries,
  kInconsistentIndex,
  kColumnIndex,
  kColumnSize,
  kColumnStored,
  kColumnKind,
  kColumnName,
  kListTotals,
  kNoSuchEntry,
  kCannotConvertBitmap,
  kUnknownCommand,
  kEntryUnreadable,
  kFormatForBitmapsOnly,
  kBinaryToTerminal,
  // The command line's words.
  kUnknownOption,
  kUnexpectedArgument,
  kCommandRequired,
  kArgumentRequired,
  kValueRequired,
  kGivenMoreThanOnce,
  kTakesNoValue,
  kValueNotInRange,
  kValueNotAChoice,
  kValueNotACount,
  kValueNotASize,
  kOptionsExclude,
  kOptionNeeds,
  kCommandLineNotUnderstood,
  kTryHelp,
  // test.
  kTestedArchives,
  kTestedArchive,
  kEntriesTested,
  kEntryTested,
  kDamaged,
  kNotRead,
  // Damaged archives (--salvage), standard input as an archive.
  kTruncatedIndexSalvageable,
  kBadIndexEntriesSalvageable,
  kInconsistentIndexSalvageable,
  kRefusedNameUnterminated,
  kRefusedDataInIndex,
  kRefusedPastEnd,
  kRefusedOverlaps,
  kStandardInputTooLarge,
  kCannotReadStandardInput,
  kStandardInputTwice,
  kStandardInputIsTerminal,
  // The dialog's output folder.
  kOutputFolderNotMade,
  kOutputFolderNotWritable,
  // pack.
  kNotAFolder,
  kAlreadyExists,
  kFolderHoldsNoFiles,
  kFileTooLarge,
  kNameNotCp932,
  kNameTooLong,
  kCannotReadFolder,
  kNoNameFits,
  kCannotReadFile,
  kCannotCreateFile,
  kCannotWriteArchive,
  kHoldsNoExtraction,
  kGivesNoEntry,
  kNotReadableAsPng,
  kNeitherPngNorBitmap,
  kArchiveTooLarge,
  kChangedShorter,
  kChangedLonger,
  kLinkOutOfFolder,
  kLeftTemporary,
  kKeptNoFatName,
  kFolderPathTooLong,
  kPackStopped,
  kPackSummary,
  // pack --like: an edited image that does not fit its original bitmap.
  kOriginalNotBitmap,
  kOriginalNotDecodable,
  kOtherSize,
  kAlphaInOpaque,
  kTooManyColours,
  kBitmapTooLarge,
  kBitmapNotReadBack,
  // Why an image's pixels cannot be decoded: a message's reason.
  kRunPastRow,
  kRunPastLastRow,
  kRunLengthDataCutShort,
  kColourMasksNotRuns,
  kImageCutShort,
  kPngHeaderDamaged,
  kPngImageDataDamaged,
  kPngEndDamaged,
  // Editing an archive.
  kNoEntryOfIndex,
  kOriginalOverPixelLimit,
  kEditOverPixelLimit,
  kEntriesTooLarge,
  kOutputIsFolder,
  kExists,
  kArchiveNotWritten,
  kStoppedBeforeComplete,
  // marivent browse.
  kBrowserAddress,
  kCannotStartBrowser,
  // The Windows program that archives are dropped onto.
  kBrowserTitle,
  kBrowserRunning,
  kCannotStartBrowserFor,
  kBrowseCannotListen,
  kBrowseNoFreePort,
  kBrowseNoRandomNumbers,
  // The browser server's answers to the page (the page knows each by its code).
  kBrowseForbidden,
  kBrowseNotFound,
  kBrowseBadRequest,
  kBrowseNoSuchArchive,
  kBrowseNoSuchEntry,
  kBrowseNoSuchJob,
  kBrowseNotFoundPath,
  kBrowseCannotOpen,
  kBrowseNotAnArchive,
  kBrowseNoArchives,
  kBrowseNotAFolder,
  kBrowseNotAbsolute,
  kBrowseCannotList,
  kBrowseTooLarge,
  kBrowseBadName,
  kBrowseNotAnImage,
  kBrowseNotText,
  kBrowseDamaged,
  kBrowseBusy,
  kBrowseOutOfMemory,
  kBrowseTooLargeToShow,
  kBrowseTooManyPixels,
  kBrowseCannotSaveUpload,
  kBrowseOutputLink,
  kBrowseCannotCreateOutput,
  kBrowseCannotWriteOutput,
  kBrowseSummaryStopped,
  kBrowseTooLargeToEdit,
  kBrowseNotReplaced,
  kBrowseExists,
  kBrowseSameArchive,
  kBrowseNotAudio,
  kBrowseDamagedArchive,
  kBrowseCannotShowImage,
  // Help.
  kHelpProgram,
  kHelpFooter,
  kHelpExitStatus,
  kHelpHelp,
  kHelpVersion,
  kHelpUsage,
  kHelpOptions,
  kHelpOptionsWord,
  kHelpCommands,
  kHelpCommandWord,
  kHelpArguments,
  kHelpExtract,
  kHelpOutputFolder,
  kHelpExtractFormat,
  kHelpLevel,
  kHelpNoRecursive,
  kHelpRaw,
  kHelpSkipExisting,
  kHelpOverwrite,
  kHelpJobs,
  kHelpExtractQuiet,
  kHelpVerbose,
  kHelpLog,
  kHelpExtractInput,
  kHelpInclude,
  kHelpExclude,
  kHelpMaxPixels,
  kHelpMaxBytes,
  kHelpMaxFiles,
  kHelpSalvage,
  kHelpList,
  kHelpHumanReadable,
  kHelpJson,
  kHelpListArchive,
  kHelpCat,
  kHelpCatFormat,
  kHelpCatArchive,
  kHelpCatEntry,
  kHelpTest,
  kHelpTestQuiet,
  kHelpTestArchive,
  kHelpPack,
  kHelpPackOutput,
  kHelpLike,
  kHelpAllowResize,
  kHelpPackMaxPixels,
  kHelpForce,
  kHelpDereference,
  kHelpPackQuiet,
  kHelpFolder,
  kHelpBrowse,
  kHelpPort,
  kHelpNoOpen,
  kHelpBrowseArchive,
  kHelpBrowseExitStatus,
  kHelpDialogProgram,
  kHelpDialogFile,
  kHelpDialogExitStatus,

  kCount  // not a message: the number of ids
};

enum class Language { kJapanese, kEnglish };

// One row of the table.
struct MessageText {
  MessageId id;
  const char* key;        // the id's name without its "k", for machines (the browser's JSON)
  const char* arguments;  // what each "%s" stands for, in order, comma-separated
  const char* japanese;   // as the dialog shows it, word for word
  const char* english;
  // The dialog's tag for where the message was raised, inside japanese ("" for
  // none), and what stands for it in every other front end's wording.
  const char* place;
  const char* placeInLine;
  // The Japanese of every other front end where the dialog's words are the
  // program's own (the system calls it made), not a user's; null: japanese.
  const char* japaneseInLine;
};

const MessageText& MessageRow(MessageId id);
// The number of "%s" in the row's texts.
unsigned ArgumentCount(MessageId id);

// An argument: a text (a name, a path, a number), or another message of the
// table (a memory purpose), itself worded in the caller's language.
struct MessageArgument {
  MessageArgument(std::string value) : text(std::move(value)) {}  // NOLINT: a text converts
  MessageArgument(const char* value) : text(value) {}             // NOLINT
  MessageArgument(MessageId value) : id(value) {}                 // NOLINT
  bool operator==(const MessageArgument&) const = default;

  MessageId id = MessageId::kNone;
  std::string text;
};

// A message as a value: what front ends receive and format.
struct Message {
  Message() = default;
  Message(MessageId value) : id(value) {}  // NOLINT: an id without arguments is a message
  Message(MessageId value, std::vector<MessageArgument> values, MessageId why = MessageId::kNone)
      : id(value), arguments(std::move(values)), reason(why) {}
  bool operator==(const Message&) const = default;

  MessageId id = MessageId::kNone;
  std::vector<MessageArgument> arguments;
  // Why it failed, when the program knows it itself (damaged pixel data, say)
  // rather than from the system: another message of the table, worded after
  // this one as "MESSAGE: REASON". kNone for none.
  MessageId reason = MessageId::kNone;
};

// The row's text in language with each "%s" replaced by the next argument
// (a missing one is empty), then ": " and the reason's text when there is
// one, without the dialog's tag of where it was raised: the wording of the
// command line and the browser. kNone gives the empty text.
std::string FormatMessage(const Message& message, Language language);
// The dialog's wording: the Japanese text as it always stood, tags included,
// and no reason (the dialog's lines show none).
std::string DialogText(const Message& message);

// The message by its key, with its arguments in brackets when it has any
// and its reason's key after a colon: "DecodingFailed",
// "OutOfMemoryFor[PurposeIndex,64]", "ImageWriteFailed[/o/x.bmp]:RunPastRow";
// kNone is empty. For logs of machines and for tests, which compare ids,
// not wordings.
std::string DescribeMessage(const Message& message);
// For GoogleTest's messages.
void PrintTo(const Message& message, std::ostream* out);

}  // namespace marivent
