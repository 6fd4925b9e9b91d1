#include "host/resource/action_sequence.h"

namespace ostrel {

ActionNode::ActionNode(AsyncAction action) { AddAction(std::move(action)); }
ActionNode::ActionNode(std::function<void()> callback) { AddCallback(std::move(callback)); }
ActionNode::ActionNode(float interval) { SetInterval(interval); }

void ActionNode::Start() {
  for (const auto& cb : callback_list_) cb();
  action_complete_count_ = std::make_shared<int>(0);
  std::weak_ptr<int> counter = action_complete_count_;
  // By index over a copy: an action may Join another to this node while it starts,
  // which grows the list; the joined one starts too.
  for (std::size_t i = 0; i < action_list_.size(); ++i) {
    const AsyncAction action = action_list_[i];
    action([counter] {
      if (auto c = counter.lock()) ++*c;
    });
  }
  time_passed_ = 0.0f;
}

bool ActionNode::IsOver() const {
  if (*action_complete_count_ < static_cast<int>(action_list_.size())) return false;
  return interval_ <= 0.0f || time_passed_ >= interval_;
}

ActionSequence& ActionSequence::Append(AsyncAction action) {
  node_list_.push_back(std::make_shared<ActionNode>(std::move(action)));
  return *this;
}

ActionSequence& ActionSequence::AppendInterval(float time) {
  node_list_.push_back(std::make_shared<ActionNode>(time > 0.0f ? time : 0.0f));
  return *this;
}

ActionSequence& ActionSequence::AppendCallback(std::function<void()> callback) {
  node_list_.push_back(std::make_shared<ActionNode>(std::move(callback)));
  return *this;
}

ActionSequence& ActionSequence::Join(AsyncAction action) {
  if (node_list_.empty())
    return Append(std::move(action));
  node_list_.back()->AddAction(std::move(action));
  return *this;
}

void ActionSequence::Start() {
  index_ = 0;
  if (node_list_.empty()) return;
  // Held here, so a callback that clears the sequence cannot free the running node.
  std::shared_ptr<ActionNode> node = node_list_[0];
  node->Start();
}

void ActionSequence::Tick(float dt) {
  if (index_ >= node_list_.size()) return;
  std::shared_ptr<ActionNode> node = node_list_[index_];
  node->Tick(dt);
  if (!node->IsOver()) return;
  ++index_;
  if (index_ < node_list_.size()) {
    std::shared_ptr<ActionNode> next = node_list_[index_];
    next->Start();
  } else if (is_auto_clear_) {
    Clear();
  }
}

}  // namespace ostrel
