/*
 * Keeps observer pointers in the order they were added and notifies them in that order; a null
 * pointer is stored but skipped.
 */
#include "host/core/subject.h"

#include <algorithm>

namespace ostrel {

void Subject::AddObserver(IObserver* ob) { observers_.push_back(ob); }

void Subject::RemoveObserver(IObserver* ob) {
  auto it = std::find(observers_.begin(), observers_.end(), ob);
  if (it != observers_.end()) observers_.erase(it);
}

void Subject::Notify(int code) {
  for (std::size_t i = 0; i < observers_.size(); ++i) {
    IObserver* ob = observers_[i];
    if (ob) ob->Receive(this, code);
  }
}

}  // namespace ostrel
