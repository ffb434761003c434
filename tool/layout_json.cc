#include "tool/layout_json.h"

#include "console/cp437.h"
#include "forms/numeric_fields.h"
#include "forms/slider_field.h"
#include "forms/string_field.h"
#include "tool/field_values.h"

namespace vellix::tool {

nlohmann::ordered_json LayoutJson(const Form& form) {
  nlohmann::ordered_json layout;
  layout["window"] = {{"x1", form.X1}, {"y1", form.Y1}, {"x2", form.X2}, {"y2", form.Y2}};
  nlohmann::ordered_json fields = nlohmann::ordered_json::array();
  for (ListNode* node = form.Fields.First(); node != nullptr; node = form.Fields.Next(node)) {
    const auto& field = static_cast<const Field&>(*node);
    const FieldKind kind = KindOf(field);
    nlohmann::ordered_json item;
    item["kind"] = KindName(kind);
    item["x"] = field.X;
    item["y"] = field.Y;
    item["title"] = cp437::ToUtf8(field.TitleText());
    switch (kind) {
      case FieldKind::kString:
        item["length"] = static_cast<const StringField&>(field).Len;
        break;
      case FieldKind::kInteger:
      case FieldKind::kPadded: {
        const auto& integer = static_cast<const IntegerField&>(field);
        item["length"] = integer.Len;
        item["min"] = integer.Min;
        item["max"] = integer.Max;
        break;
      }
      case FieldKind::kReal: {
        const auto& real = static_cast<const RealField&>(field);
        item["length"] = real.Len;
        item["decimals"] = real.Decimals;
        break;
      }
      case FieldKind::kSlider: {
        const auto& slider = static_cast<const SliderField&>(field);
        item["min"] = slider.Min;
        item["max"] = slider.Max;
        item["delta"] = slider.Delta;
        break;
      }
    }
    fields.push_back(std::move(item));
  }
  layout["fields"] = std::move(fields);
  return layout;
}

}  // namespace vellix::tool
