// The one QApplication of a windows' test: made before the first test, gone after the last.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace penlow::testing {

inline size_t ThreadsOfThisProcess() {
  std::error_code ec;
  size_t n = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

class QtApplication : public ::testing::Environment {
 public:
  explicit QtApplication(std::string name, const char* version = nullptr) : name_(std::move(name)), version_(version) {}

  void SetUp() override {
    threads_ = ThreadsOfThisProcess();
    static int argc = 1;
    static char* argv[] = {name_.data(), nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName("Penlow");
    if (version_ != nullptr) QApplication::setApplicationVersion(version_);
    QApplication::setQuitOnLastWindowClosed(false);
  }

  void TearDown() override {
    app_.reset();
    // Qt's pool threads are detached: the application waits for their work, not for their end.
    // One still ending when the process exits leaves its thread data behind for the leak
    // check, so the test waits until they are gone.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ThreadsOfThisProcess() > threads_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

 private:
  std::string name_;
  const char* version_;
  size_t threads_ = 0;
  std::unique_ptr<QApplication> app_;
};

// Runs what the event loop has waiting, windows closed with deleteLater included.
inline void Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

}  // namespace penlow::testing
