// ExecutePythonTemplate: expands the "$NAME", "${NAME}" and "$$" references
// of a rule's match part into the Values' named groups.
//
// The references are first rewritten into actions of a tiny text-template
// language ({{.NAME}}, {{"text"}}), which is then rendered with the variable
// map as its data. Rendering knows only those two action forms; anything
// else between "{{" and "}}" fails with "template: test:1: ...".
//
// Thread safety: pure function.
#ifndef TEXTFSM_PYTEMPLATE_H_
#define TEXTFSM_PYTEMPLATE_H_

#include <map>
#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace textfsm {

platform::Result<std::string> ExecutePythonTemplate(
    std::string_view pytemplate, const std::map<std::string, std::string>& vars_map);

// Renders a text template named "test" with vars_map as its data.
platform::Result<std::string> RenderTemplate(
    std::string_view text, const std::map<std::string, std::string>& vars_map);

}  // namespace textfsm

#endif  // TEXTFSM_PYTEMPLATE_H_
