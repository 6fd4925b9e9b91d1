#pragma once
// One column of a horizontal table: its name (line 0), its settings (line 1)
// and, once bound, how a cell becomes a field value. The field and the parse
// function are looked up once, here, and reused for every data line.
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/format.h"
#include "host/config/config.h"
#include "host/config/record_fields.h"

namespace ostrel {

namespace header_detail {
// Cuts a settings cell into its settings; throws on a repeated key.
void ParseSpecialMap(std::string_view str, std::map<std::string, SpecialFun>& out);
[[noreturn]] void ThrowParserMismatch(const std::string& record, const std::string& func, std::string_view field,
                                      const std::string& fieldType, std::string_view name,
                                      std::type_index recordType);
}  // namespace header_detail

template <class T>
class Header {
 public:
  std::string Name;

  // Binds the column to T's field named `Name` with the settings cell.
  void Init(std::string_view settingStr) {
    is_init_ok_ = false;
    ParseSpecialMap(settingStr);
    field_info_ = RecordFields<T>::Of().Find(Name);
    if (!field_info_) throw engine::NotFoundError("config struct which not find property " + Name);
    is_bool_ = field_info_->isBool;
    if (!is_have_parse_func_) {
      is_init_ok_ = true;
      return;
    }
    const SpecialFun& fun = special_map_.at("ParseFunc");
    method_info_ = field_info_->bindCellFunc(fun.name);
    if (!method_info_) {
      header_detail::ThrowParserMismatch(TypeName<T>(), fun.name, Name, TypeNameOf(*field_info_->type), fun.name,
                                         typeid(T));
    }
    method_param_ex_ = fun.parms;
    is_init_ok_ = true;
  }

  // Converts one cell into `o`. With a parse function the cell always goes
  // to it (an empty one too); otherwise an empty cell leaves the default.
  void ParseData(T& o, std::string_view data) const {
    if (!is_init_ok_) throw engine::InvalidOperationError(engine::Format("Parse Field {0} failed,  not init success yet.", Name));
    if (method_info_) {
      method_info_(o, data, method_param_ex_);
      return;
    }
    if (data.empty()) return;
    if (is_bool_) {
      if (data == "0") return field_info_->setBool(o, false);
      if (data == "1") return field_info_->setBool(o, true);
    }
    field_info_->convert(o, data);
  }

  // The "ParseFunc" setting, or null.
  const SpecialFun* GetParseFunc() const {
    auto it = special_map_.find("ParseFunc");
    return it == special_map_.end() ? nullptr : &it->second;
  }
  void ParseSpecialMap(std::string_view str) {
    special_map_.clear();
    header_detail::ParseSpecialMap(str, special_map_);
    is_have_parse_func_ = special_map_.contains("ParseFunc");
  }

  const std::map<std::string, SpecialFun>& specialMap() const { return special_map_; }
  bool isInitOk() const { return is_init_ok_; }
  bool isBool() const { return is_bool_; }
  bool hasParseFunc() const { return is_have_parse_func_; }
  const FieldBinding<T>* fieldInfo() const { return field_info_; }

 private:
  const FieldBinding<T>* field_info_ = nullptr;
  bool is_bool_ = false;
  BoundCellFunc<T> method_info_;
  std::vector<std::string> method_param_ex_;
  std::map<std::string, SpecialFun> special_map_;
  bool is_have_parse_func_ = false;
  bool is_init_ok_ = false;
};

}  // namespace ostrel
