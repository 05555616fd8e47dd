// Observable objects: a listenable with ordered listeners.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace toolkit {

using ListenerId = uint64_t;

// Something that tells its listeners when it may have changed.
class Listenable {
 public:
  virtual ~Listenable() = default;
  virtual ListenerId AddListener(std::function<void()> listener) = 0;
  // Removing a listener that is not registered does nothing.
  virtual void RemoveListener(ListenerId id) = 0;
};

// A Listenable that keeps its listeners in registration order and calls each
// of them once, synchronously, on NotifyListeners. A listener removed while a
// notification is running is not called by it any more; one added during it
// is called from the next notification on.
class ChangeNotifier : public Listenable {
 public:
  ListenerId AddListener(std::function<void()> listener) override;
  void RemoveListener(ListenerId id) override;
  bool HasListeners() const { return !listeners_.empty(); }
  size_t ListenerCount() const { return listeners_.size(); }

 protected:
  void NotifyListeners();
  // Drops every listener.
  void RemoveAllListeners();

 private:
  struct Entry {
    ListenerId id;
    std::function<void()> callback;
  };
  std::vector<Entry> listeners_;
  ListenerId nextId_ = 1;
};

}  // namespace toolkit
