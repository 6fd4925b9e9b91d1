/*
 * Holds the parts of column set-up that do not depend on the record type, so the Header template
 * can share them: cutting a settings cell into named settings, and building the error for a parse
 * function that does not fit its field.
 */
#include "host/config/header.h"

namespace ostrel::header_detail {

void ParseSpecialMap(std::string_view str, std::map<std::string, SpecialFun>& out) {
  std::vector<std::string_view> pieces, parts;
  ConfigUtils::Split(str, '&', pieces);
  for (std::size_t i = 1; i < pieces.size(); ++i) {  // the first piece is the authors' free text
    if (pieces[i].empty()) continue;
    // "note&ParseFunc=F&x" yields only ParseFunc: "note" is the first piece and "x" has no '='.
    ConfigUtils::Split(pieces[i], '=', parts);
    if (parts.size() < 2 || parts[0].empty()) continue;
    std::string key(parts[0]);
    if (out.contains(key)) throw engine::FormatError("ParseSpecialMap duplicate value: " + key);
    SpecialFun fun;
    fun.Parse(parts[1]);
    out.emplace(std::move(key), std::move(fun));
  }
}

void ThrowParserMismatch(const std::string& record, const std::string& func, std::string_view field,
                         const std::string& fieldType, std::string_view name, std::type_index recordType) {
  auto results = ParseFuncRegistry::instance().CellFuncResults(name, recordType);
  // No result types means the record offers no function of that name; otherwise the message lists
  // the types it could give.
  if (results.empty()) throw engine::NotFoundError(engine::Format("struct {0} not find parser {1}", record, func));
  std::string gives;
  for (const auto& r : results) {
    if (!gives.empty()) gives += " or ";
    gives += TypeNameOf(r);
  }
  throw engine::NotFoundError(engine::Format("struct {0} not find parser {1} for field {2} of type {3} (it gives {4})",
                                             record, func, field, fieldType, gives));
}

}  // namespace ostrel::header_detail
