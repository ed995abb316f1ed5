// Helpers of the tests of the connections room and the editor: a prompt that records and
// answers, and a registry store of the test's own.
#pragma once

#include "connections/prompt.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace penlow::testing {

// A Prompt that records each message and answers from queues the test fills in advance. An
// unplanned question or input box fails the test.
class ScriptedPrompt : public Prompt {
 public:
  struct Shown {
    std::string text;
    std::string title;
    Buttons buttons;
    Icon icon;
  };

  // The message is recorded before it is answered. Queued answers are used in order. With the
  // queue empty, an OK-only message returns kOk; any other button set fails the test and returns
  // kCancel.
  Answer Message(const std::string& text, const std::string& title, Buttons buttons, Icon icon) override {
    messages.push_back({text, title, buttons, icon});
    if (!answers.empty()) {
      Answer a = answers.front();
      answers.pop_front();
      return a;
    }
    if (buttons != Buttons::kOk) ADD_FAILURE() << "unexpected question: " << text;
    return buttons == Buttons::kOk ? Answer::kOk : Answer::kCancel;
  }
  // Input boxes are answered from inputs in order. If the queue is empty, the test fails and an
  // empty string is returned.
  std::string Input(const std::string& prompt, const std::string&, const std::string&) override {
    if (inputs.empty()) {
      ADD_FAILURE() << "unexpected input box: " << prompt;
      return {};
    }
    std::string s = inputs.front();
    inputs.pop_front();
    return s;
  }

  std::vector<Shown> messages;
  std::deque<Answer> answers;
  std::deque<std::string> inputs;
};

// A fresh registry store in a temporary folder for each test, named by PENLOW_REGISTRY.
class TempStore : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, so the string must be writable and afterwards holds the
  // created folder. Both variables are overwritten (third argument 1), pointing the registry file
  // and data home into that folder.
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "penlow-editor-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    setenv("PENLOW_REGISTRY", (dir_ / "registry.db").c_str(), 1);
    setenv("PENLOW_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  // Errors from the removal go into ec instead of throwing, so cleanup cannot fail the test.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The raw bytes of a value, or nullopt-like empty with found=false.
  static bool Raw(const std::string& key, const std::string& name, std::string* data, uint32_t* type) {
    namespace reg = platform::registry;
    reg::KeyHolder k;
    if (reg::open_key(reg::HKEY_LOCAL_MACHINE, key, k.out()) != reg::kSuccess) return false;
    // The first query passes a null buffer to learn the value's size. The buffer is then sized and
    // queried again. If the key or the value is missing, the result is false and data is left
    // unchanged.
    uint32_t size = 0;
    if (reg::query_value(k.get(), name, type, nullptr, &size) != reg::kSuccess) return false;
    data->resize(size);
    return reg::query_value(k.get(), name, type, data->data(), &size) == reg::kSuccess;
  }
  static void SetRaw(const std::string& key, const std::string& name, uint32_t type, const std::string& data) {
    namespace reg = platform::registry;
    reg::KeyHolder k;
    // create_key opens the key or creates it. The ASSERT_EQ failures return from this helper only,
    // not from the calling test.
    ASSERT_EQ(reg::create_key(reg::HKEY_LOCAL_MACHINE, key, k.out()), reg::kSuccess);
    ASSERT_EQ(reg::set_value(k.get(), name, type, data.data(), static_cast<uint32_t>(data.size())), reg::kSuccess);
  }
  static std::vector<std::string> ValueNames(const std::string& key) {
    namespace reg = platform::registry;
    std::vector<std::string> names;
    reg::KeyHolder k;
    if (reg::open_key(reg::HKEY_LOCAL_MACHINE, key, k.out()) != reg::kSuccess) return names;
    std::string name;
    // Names are enumerated by index from 0 until enum_value stops succeeding. A missing key gives
    // an empty list.
    for (uint32_t i = 0; reg::enum_value(k.get(), i, &name, nullptr, nullptr) == reg::kSuccess; ++i)
      names.push_back(name);
    return names;
  }
  static bool KeyExists(const std::string& key) {
    namespace reg = platform::registry;
    reg::KeyHolder k;
    return reg::open_key(reg::HKEY_LOCAL_MACHINE, key, k.out()) == reg::kSuccess;
  }

  // The folder created in SetUp; tests pass it to Connections as its store location.
  std::filesystem::path dir_;
};

}  // namespace penlow::testing
