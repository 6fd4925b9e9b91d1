#pragma once
// Notification badges as a tree of counters under dot-separated keys
// ("menu.tab.entry"): a change of a node's count climbs to the root as an
// addition, so a parent shows whenever something below it does, and a
// badge bound to a node follows the node's count from its next change on.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace engine {
class GameObject;
class Text;
class Transform;
}  // namespace engine

enum class RedDotType { Pure = 0, WithNum = 1, WithLabel = 2 };
BOOST_DESCRIBE_ENUM(RedDotType, Pure, WithNum, WithLabel)

class RedDotItem : public engine::Component {
 public:
  RedDotItem() = default;
  RedDotItem(const RedDotItem& o) : engine::Component(o), m_RedDotType(o.m_RedDotType) {}

  RedDotType m_RedDotType = RedDotType::Pure;

  // Shows the badge for a count above 0 (with the number for WithNum).
  void Rrefresh(int count);
  static void SetGoActive(engine::GameObject* go, bool active);
  engine::Text* text() const;

  void Awake() override;

  BOOST_DESCRIBE_CLASS(RedDotItem, (), (m_RedDotType), (), ())

 private:
  engine::Ref<engine::Text> m_Txt;
};

class RedDotNode {
 public:
  RedDotNode(std::string name, RedDotNode* parent) : m_Name(std::move(name)), m_Parent(parent) {}
  RedDotNode(const RedDotNode&) = delete;
  RedDotNode& operator=(const RedDotNode&) = delete;

  const std::string& name() const { return m_Name; }
  RedDotNode* parent() const { return m_Parent; }
  int count() const { return m_Count; }
  const std::vector<std::unique_ptr<RedDotNode>>& children() const { return m_ChildList; }
  RedDotItem* item() const { return m_RedDotItem.get(); }

  RedDotNode* AddChild(std::string_view name);
  // The first child of that name, or null.
  RedDotNode* GetChild(std::string_view name) const;
  void RegisterHandle(RedDotItem* item) { m_RedDotItem = item; }
  void UnRegisterHandle() { m_RedDotItem.reset(); }
  // Adds `value`, or sets it when isSet; the change climbs to the root.
  void RrefreshCount(int value, bool isSet);
  bool IsValid() const { return m_Count > 0; }
  bool EqualsName(std::string_view name) const { return m_Name == name; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::string m_Name;
  RedDotNode* m_Parent;
  int m_Count = 0;
  engine::Ref<RedDotItem> m_RedDotItem;
  std::vector<std::unique_ptr<RedDotNode>> m_ChildList;
  // Children by name (the first of each name), so wide nodes stay cheap.
  std::unordered_map<std::string, RedDotNode*, Hash, std::equal_to<>> by_name_;
};

class RedDotNodeTree {
 public:
  RedDotNodeTree() : m_Root("root", nullptr) {}

  RedDotNode& Root() { return m_Root; }
  // The key's node, creating missing nodes on the way; "" and "root" are the root.
  RedDotNode& GetNode(std::string_view key);
  void Register(std::string_view key, RedDotItem* redDot);
  // Binds the badge on the child "RedDot" of redDotRoot; nothing when missing.
  void RegisterByTransform(std::string_view key, engine::Transform* redDotRoot);
  void UnRegister(std::string_view key);
  void RrefreshCount(std::string_view key, int value, bool isSet);
  bool IsNodeExist(std::string_view key) const { return m_KeyMap.find(key) != m_KeyMap.end(); }
  bool IsNodeValid(std::string_view key) { return GetNode(key).IsValid(); }
  const std::vector<std::string>& ParseKey(std::string_view key);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  RedDotNode m_Root;
  std::unordered_map<std::string, std::vector<std::string>, Hash, std::equal_to<>> m_KeyMap;
};
