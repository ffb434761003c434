// A form's layout as JSON, the form that `vellixtool layout` prints and
// `vellixtool new` takes:
//   {"window": {"x1": 2, "y1": 2, "x2": 79, "y2": 24},
//    "fields": [{"kind": "string", "x": 2, "y": 2, "title": "Name: ",
//                "length": 20}, ...]}
// Members in that order; each kind adds its own after the title: string
// "length"; integer and padded "length", "min", "max"; real "length",
// "decimals"; slider "min", "max", "delta". Titles are UTF-8, each CP437
// code as its glyph.
#pragma once

#include <nlohmann/json.hpp>

#include "forms/form.h"

namespace vellix::tool {

nlohmann::ordered_json LayoutJson(const Form& form);

}  // namespace vellix::tool
