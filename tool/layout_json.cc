/*
 * Walks a form's field list and builds one JSON object from it, the window first and then the
 * fields in list order. The ordered JSON type keeps members as inserted, so the order of the
 * assignments is the order of the output.
 */
#include "tool/layout_json.h"

#include "codepage/cp437.h"
#include "forms/field_kind.h"
#include "tool/field_values.h"

namespace vellix::tool {

nlohmann::ordered_json LayoutJson(const Form& form) {
  nlohmann::ordered_json layout;
  layout["window"] = {{"x1", form.X1}, {"y1", form.Y1}, {"x2", form.X2}, {"y2", form.Y2}};
  nlohmann::ordered_json fields = nlohmann::ordered_json::array();
  for (ListNode* node = form.Fields.First(); node != nullptr; node = form.Fields.Next(node)) {
    // The cast is unchecked: it relies on the list holding nothing but Field nodes.
    const auto& field = static_cast<const Field&>(*node);
    const FieldKind kind = KindOf(field);
    nlohmann::ordered_json item;
    item["kind"] = KindName(kind);
    item["x"] = field.X;
    item["y"] = field.Y;
    item["title"] = cp437::ToUtf8(field.TitleText());
    for (const KindMember& member : KindInfo(kind).members) item[member.name] = member.get(field);
    fields.push_back(std::move(item));
  }
  layout["fields"] = std::move(fields);
  return layout;
}

}  // namespace vellix::tool
