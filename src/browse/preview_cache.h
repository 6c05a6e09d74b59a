// The previews and thumbnails made so far, by key, the least recently used
// dropped first once they hold more than their budget.
//
// Threads: shared by every request thread; the lock is held only to look up
// or insert, never while an image is made.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace marivent::browse {

class PreviewCache {
 public:
  explicit PreviewCache(std::uint64_t budget) : budget_(budget) {}

  std::shared_ptr<const std::string> Find(const std::string& key);
  // A value larger than the whole budget is not kept.
  void Put(const std::string& key, std::shared_ptr<const std::string> value);

 private:
  using Order = std::list<std::string>;
  struct Item {
    std::shared_ptr<const std::string> value;
    Order::iterator place;
  };

  std::mutex mutex_;
  std::uint64_t budget_;
  std::uint64_t held_ = 0;
  std::map<std::string, Item> items_;
  Order order_;  // most recently used first
};

}  // namespace marivent::browse
