// Handler lists through which companion components follow a viewer: at most one handler per
// component; registering again replaces the handler; running calls the newest first.
#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace vellumo::rtf {

template <typename TSender>
class TQLEventHandlerList {
 public:
  using TEvent = std::function<void(TSender& Sender)>;

  // The index of Component's handler, -1 when it has none.
  int Find(const void* Component) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].first == Component) return int(i);
    return -1;
  }
  void RegisterHandler(const void* Component, TEvent Event) {
    const int i = Find(Component);
    if (i >= 0)
      FItems[size_t(i)].second = std::move(Event);
    else
      FItems.emplace_back(Component, std::move(Event));
  }
  void UnregisterHandler(const void* Component) {
    const int i = Find(Component);
    if (i >= 0) FItems.erase(FItems.begin() + i);
  }
  // From the last registered to the first. A handler may unregister itself or others while
  // the list runs: each step takes the item now at the position, if any.
  void Execute(TSender& Sender) {
    for (size_t i = FItems.size(); i > 0; --i) {
      if (i - 1 >= FItems.size()) continue;
      TEvent Event = FItems[i - 1].second;
      if (Event) Event(Sender);
    }
  }
  size_t Count() const { return FItems.size(); }

 private:
  std::vector<std::pair<const void*, TEvent>> FItems;
};

}  // namespace vellumo::rtf
