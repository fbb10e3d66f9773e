#include "quadrel/parse_textfsm.h"

#include "platform/file/file.h"
#include "quadrel/filename.h"
#include "quadrel/input.h"
#include "quadrel/records.h"
#include "textfsm/parsetext.h"
#include "textfsm/textfsm.h"

namespace quadrel {

Result parseTextFSM(const std::string& inputfile, const std::string& command,
                    const std::string& osName, const std::string& vendor,
                    const std::string& templatedir, int stdin_fd) {
  if (command.empty() || vendor.empty() || osName.empty()) {
    return FailedResult("command vendor and os are required");
  }
  platform::Result<InputText> input = ReadInputText(inputfile, stdin_fd);
  if (!input.ok()) return FailedResult(input.message());

  const std::string filename = templateFilename(templatedir, vendor, osName, command);
  if (platform::FileIsMissing(filename)) return FailedResult("template file not found: " + filename);
  platform::Result<std::string> template_text =
      platform::ReadRegularFile(filename, kMaxTemplateBytes);
  if (!template_text.ok()) return FailedResult(template_text.message());

  return ParseWithTemplate(*template_text, input->text());
}

Result ParseWithTemplate(std::string_view template_text, std::string_view input) {
  textfsm::TextFSM fsm;
  if (platform::Status status = fsm.ParseString(template_text); !status.ok()) {
    return FailedResult(status.message());
  }
  textfsm::ParserOutput parser;
  if (platform::Status status = parser.ParseTextString(input, fsm, /*eof=*/true); !status.ok()) {
    return FailedResult(status.message());
  }
  Result result;
  result.Success = 1;
  result.Output = RecordsJson(parser.Dict());
  return result;
}

}  // namespace quadrel
