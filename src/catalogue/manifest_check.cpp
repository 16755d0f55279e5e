#include "catalogue/manifest_check.h"

#include <vector>

#include "json/diagnose.h"
#include "json/record.h"

namespace tolvane {
namespace {

enum class Kind { Text, Texts, Builds };

struct Member {
  const char* key;
  Kind kind;
};

const std::vector<Member> kMembers = {
    {"game", Kind::Text},      {"title", Kind::Text},
    {"tagline", Kind::Text},   {"description_file", Kind::Text},
    {"tags", Kind::Texts},     {"engine", Kind::Text},
    {"ai_tools", Kind::Texts}, {"builds", Kind::Builds},
    {"ignore", Kind::Texts},
};
const std::vector<const char*> kBuildMembers = {"platform", "path", "arch", "exec"};

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

// The member the reader would take for `key`: the exact name first, then
// one that differs in letter case only.
const json::Value* member(const json::Value& object, std::string_view key) {
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.key() == key) return &it.value();
  for (auto it = object.begin(); it != object.end(); ++it)
    if (json::foldEqual(it.key(), key)) return &it.value();
  return nullptr;
}

std::string textsProblem(const json::Value& v, std::string_view key) {
  if (!v.is_array()) return quoted(key) + " must be a list of texts";
  for (const auto& item : v)
    if (!item.is_string()) return quoted(key) + " must be a list of texts";
  return "";
}

std::string buildsProblem(const json::Value& v) {
  if (!v.is_array()) return "\"builds\" must be a list";
  size_t n = 0;
  for (const auto& build : v) {
    ++n;
    const std::string where = "\"builds\" item " + std::to_string(n);
    if (!build.is_object()) return where + " must be an object";
    for (const char* key : kBuildMembers) {
      const json::Value* m = member(build, key);
      if (m && !m->is_null() && !m->is_string())
        return where + ": " + quoted(key) + " must be a text";
    }
  }
  return "";
}

}  // namespace

std::string manifestProblem(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return "the file is empty";
  if (auto syntax = json::diagnose(text)) return syntax->text();
  auto doc = json::parse(text);
  if (doc.failed()) return "";
  if (!doc->is_object()) return "the file must hold one JSON object ({ \u2026 })";
  for (const auto& [key, kind] : kMembers) {
    const json::Value* m = member(*doc, key);
    if (!m || m->is_null()) continue;
    std::string problem;
    switch (kind) {
      case Kind::Text:
        if (!m->is_string()) problem = quoted(key) + " must be a text";
        break;
      case Kind::Texts:
        problem = textsProblem(*m, key);
        break;
      case Kind::Builds:
        problem = buildsProblem(*m);
        break;
    }
    if (!problem.empty()) return problem;
  }
  return "";
}

}  // namespace tolvane
