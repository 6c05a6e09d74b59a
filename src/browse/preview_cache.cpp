/*
 * Pairs a map for lookup with a list for order of use; each item holds its own list position, so a
 * hit moves to the front without a search.
 */
#include "browse/preview_cache.h"

namespace marivent::browse {

std::shared_ptr<const std::string> PreviewCache::Find(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = items_.find(key);
  if (found == items_.end()) return nullptr;
  order_.splice(order_.begin(), order_, found->second.place);
  return found->second.value;
}

void PreviewCache::Put(const std::string& key, std::shared_ptr<const std::string> value) {
  if (!value || value->size() > budget_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (items_.count(key) != 0) return;
  order_.push_front(key);
  held_ += value->size();
  items_[key] = Item{std::move(value), order_.begin()};
  // The new item fits the budget alone and sits in front, so eviction stops before reaching it.
  // Callers still holding a dropped value keep it alive.
  while (held_ > budget_ && !order_.empty()) {
    const auto oldest = items_.find(order_.back());
    held_ -= oldest->second.value->size();
    items_.erase(oldest);
    order_.pop_back();
  }
}

}  // namespace marivent::browse
