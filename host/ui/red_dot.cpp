/*
 * Keeps a tree of counters addressed by dotted keys and shows them on badges. A key is split and
 * cached by ParseKey, and GetNode walks the segments from the root, creating nodes on the way. A
 * count change travels from its node up through the parents, each refreshing the badge attached to
 * it, if there is one. Scripts reach all this by key and are never handed a node.
 */
#include "host/ui/red_dot.h"

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/ui/text.h"
#include "lua/lua.h"

void RedDotItem::Awake() {
  // The true argument includes inactive children, so a label switched off in the scene is found
  // and then turned on.
  m_Txt = gameObject()->GetComponentInChildren<engine::Text>(true);
  if (m_Txt && m_RedDotType != RedDotType::Pure) SetGoActive(m_Txt->gameObject(), true);
  // Starts hidden, since a count of 0 deactivates the object.
  Rrefresh(0);
}

engine::Text* RedDotItem::text() const { return m_Txt.get(); }

void RedDotItem::Rrefresh(int count) {
  // A badge without a label still shows and hides.
  if (m_RedDotType == RedDotType::WithNum && m_Txt) m_Txt->SetText(std::to_string(count));
  SetGoActive(gameObject(), count > 0);
}

void RedDotItem::SetGoActive(engine::GameObject* go, bool active) {
  if (go && go->activeSelf() != active) go->SetActive(active);
}

RedDotNode* RedDotNode::AddChild(std::string_view name) {
  // Nodes are held by unique_ptr, so raw pointers to them stay valid when the vector grows. For a
  // repeated name, try_emplace keeps the first child as the one GetChild finds.
  m_ChildList.push_back(std::make_unique<RedDotNode>(std::string(name), this));
  RedDotNode* child = m_ChildList.back().get();
  by_name_.try_emplace(child->m_Name, child);
  return child;
}

RedDotNode* RedDotNode::GetChild(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

// Parents receive the difference, not the value: setting a node from 3 to 5 adds 2 to each
// ancestor, so a parent at 7 becomes 9. Children are not changed. Ancestors update before this
// node's own badge.
void RedDotNode::RrefreshCount(int value, bool isSet) {
  const int old = m_Count;
  m_Count = isSet ? value : old + value;
  if (m_Parent) m_Parent->RrefreshCount(isSet ? value - old : value, false);
  if (RedDotItem* item = m_RedDotItem.get()) item->Rrefresh(m_Count);
}

const std::vector<std::string>& RedDotNodeTree::ParseKey(std::string_view key) {
  auto it = m_KeyMap.find(key);
  if (it != m_KeyMap.end()) return it->second;
  std::vector<std::string> segments;
  // An empty key has no segments.
  if (!key.empty()) {
    std::size_t start = 0;
    while (true) {
      const std::size_t dot = key.find('.', start);
      // Empty segments are kept: "a..b" yields "a", "" and "b".
      segments.emplace_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  }
  return m_KeyMap.emplace(std::string(key), std::move(segments)).first->second;
}

// Creates whatever is missing on the path, so even a read adds nodes. An empty key has no segments
// and gives the root.
RedDotNode& RedDotNodeTree::GetNode(std::string_view key) {
  if (key == m_Root.name()) return m_Root;
  RedDotNode* node = &m_Root;
  for (const auto& segment : ParseKey(key)) {
    RedDotNode* child = node->GetChild(segment);
    node = child ? child : node->AddChild(segment);
  }
  return *node;
}

void RedDotNodeTree::Register(std::string_view key, RedDotItem* redDot) { GetNode(key).RegisterHandle(redDot); }

// Does nothing, without a message, if the root, its "RedDot" child or the component is missing.
void RedDotNodeTree::RegisterByTransform(std::string_view key, engine::Transform* redDotRoot) {
  if (!redDotRoot) return;
  engine::Transform* child = redDotRoot->Find("RedDot");
  if (!child) return;
  auto* item = child->gameObject()->GetComponent<RedDotItem>();
  if (!item) return;
  Register(key, item);
}

void RedDotNodeTree::UnRegister(std::string_view key) {
  // Checked first because GetNode would create the node just to detach a badge from it.
  if (IsNodeExist(key)) GetNode(key).UnRegisterHandle();
}

void RedDotNodeTree::RrefreshCount(std::string_view key, int value, bool isSet) {
  GetNode(key).RrefreshCount(value, isSet);
}

OSTREL_SCRIPT_CLASSES(red_dot_classes) {
  using ostrel::lua::Class;
  ostrel::lua::Enum<RedDotType>("", "RedDotType");
  Class<RedDotItem>("", "RedDotItem")
      .Base<engine::Component>()
      .Method("Rrefresh", &RedDotItem::Rrefresh);
  // The ParseKey lambda returns a copy, as its deduced return type drops the reference, so scripts
  // cannot alter the cache.
  Class<RedDotNodeTree>("", "RedDotNodeTree")
      .Constructor<>()
      // Nodes stay inside the tree (a script keeping one could outlive it):
      // scripts read counts by key.
      .Method("GetCount", [](RedDotNodeTree& t, std::string key) { return t.GetNode(key).count(); })
      .Method("Register", [](RedDotNodeTree& t, std::string key, RedDotItem* i) { t.Register(key, i); })
      .Method("RegisterByTransform",
              [](RedDotNodeTree& t, std::string key, engine::Transform* tr) { t.RegisterByTransform(key, tr); })
      .Method("UnRegister", [](RedDotNodeTree& t, std::string key) { t.UnRegister(key); })
      .Method("RrefreshCount",
              [](RedDotNodeTree& t, std::string key, int v, bool set) { t.RrefreshCount(key, v, set); })
      .Method("IsNodeExist", [](RedDotNodeTree& t, std::string key) { return t.IsNodeExist(key); })
      .Method("IsNodeValid", [](RedDotNodeTree& t, std::string key) { return t.IsNodeValid(key); })
      .Method("ParseKey", [](RedDotNodeTree& t, std::string key) { return t.ParseKey(key); });
}
