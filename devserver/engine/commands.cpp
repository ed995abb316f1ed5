/*
 * Runs paragraph records: run_login_paragraph reads the account's VOC entry LOGIN and, when its
 * first field marks it as a paragraph, hands it to run_paragraph, which walks the remaining fields
 * as one command each and collects their output.
 */
#include "devserver/engine/commands.h"

#include "devserver/engine/status.h"

namespace devserver::engine {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// True when field 1, trimmed, starts with PA in any case, so PARAGRAPH passes too.
bool is_paragraph(std::string_view record) {
  std::string_view f1 = record.substr(0, record.find(kFieldMark));
  f1 = trim(f1);
  return f1.size() >= 2 && upper(f1.substr(0, 2)) == "PA";
}

}  // namespace

CommandResult run_paragraph(Session& session, std::string_view record) {
  CommandResult r;
  r.status = kCommandDone;
  size_t p = record.find(kFieldMark);
  std::string_view rest = p == std::string_view::npos ? std::string_view() : record.substr(p + 1);
  int32_t rc = 0;
  while (!rest.empty()) {
    size_t e = rest.find(kFieldMark);
    std::string_view line = trim(rest.substr(0, e));
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 1);
    if (line.empty() || line.front() == '*') continue;
    std::string_view verb = line.substr(0, line.find(' '));
    std::string_view args = verb.size() < line.size() ? line.substr(verb.size() + 1) : std::string_view();
    if (upper(verb) == "DISPLAY") {
      r.output += args;
      r.output += kOutputNewline;
    } else {
      r.output += "Verb \"" + std::string(verb) + "\" is not in your VOC." + kOutputNewline;
      rc = 1;
    }
  }
  session.set_return_code(rc);
  r.value1 = rc;
  r.value2 = static_cast<int32_t>(session.list_size(0));
  return r;
}

std::optional<CommandResult> run_login_paragraph(Session& session) {
  std::string record;
  if (session.read_voc("LOGIN", record) != kOk || !is_paragraph(record)) return std::nullopt;
  return run_paragraph(session, record);
}

}  // namespace devserver::engine
