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

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "forms/form.h"

namespace vellix::formats {

nlohmann::ordered_json LayoutJson(const Form& form);

// The form that a layout describes, as `vellixtool new` takes it. Throws
// FormatError for a layout it refuses, naming the field and the member;
// `name` names the layout in the messages. Every form it gives opens in
// the browser and shows.
std::unique_ptr<Form> FormOfLayout(const nlohmann::json& layout, const std::string& name);

// The JSON of the file `path` ("-" for standard input), which `name` names in
// messages; read through the table of system calls. Throws FormatError
// ("Cannot open file: PATH", "Disk read error: NAME", "NAME: not JSON:
// ...") when it cannot be read or is not JSON.
nlohmann::json ReadLayout(const std::string& path, const std::string& name);

}  // namespace vellix::formats
