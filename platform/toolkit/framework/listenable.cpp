#include "platform/toolkit/framework/listenable.h"

#include <algorithm>

namespace toolkit {

ListenerId ChangeNotifier::AddListener(std::function<void()> listener) {
  ListenerId id = nextId_++;
  listeners_.push_back({id, std::move(listener)});
  return id;
}

void ChangeNotifier::RemoveListener(ListenerId id) {
  std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
}

void ChangeNotifier::RemoveAllListeners() {
  listeners_.clear();
}

void ChangeNotifier::NotifyListeners() {
  // Listeners may add or remove listeners (or drop everything) while we run,
  // so walk a snapshot of the ids and look each one up before calling it.
  std::vector<ListenerId> ids;
  ids.reserve(listeners_.size());
  for (const Entry& e : listeners_) ids.push_back(e.id);
  for (ListenerId id : ids) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [id](const Entry& e) { return e.id == id; });
    if (it == listeners_.end()) continue;
    // Copy: the listener may remove itself, which would destroy the callable.
    std::function<void()> callback = it->callback;
    callback();
  }
}

}  // namespace toolkit
