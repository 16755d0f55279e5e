/*
 * Plain structs for the service's answers, each paired with a json::Record specialization whose
 * table ties JSON member names to struct fields. Each table is a function-local static, built on
 * the first call and shared by reference afterwards.
 */
#pragma once

// Records the service sends back, shared by several commands.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "service/api_error.h"

namespace tolvane {

struct userResp {
  int64_t ID = 0;
  std::string Username;
  std::string Role;
  bool Creator = false;
};

struct gameResp {
  std::string Slug;
  std::string Title;
  std::string Status;
  std::string LatestVersion;
  // Starts with no value, which stays distinct from an empty list.
  std::optional<std::vector<std::string>> Platforms;
  std::string URL;
};

template <>
struct json::Record<userResp> {
  static const Fields<userResp>& fields() {
    static const Fields<userResp> f = {
        field("id", &userResp::ID),
        field("username", &userResp::Username),
        field("role", &userResp::Role),
        field("creator", &userResp::Creator),
    };
    return f;
  }
};

template <>
struct json::Record<gameResp> {
  static const Fields<gameResp>& fields() {
    // The JSON names differ from the field names, as "latest_version" for LatestVersion, so a
    // field can be renamed without changing the wire format.
    static const Fields<gameResp> f = {
        field("slug", &gameResp::Slug),           field("title", &gameResp::Title),
        field("status", &gameResp::Status),       field("latest_version", &gameResp::LatestVersion),
        field("platforms", &gameResp::Platforms), field("url", &gameResp::URL),
    };
    return f;
  }
};

}  // namespace tolvane
