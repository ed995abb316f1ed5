// The demo root: an Orvane, a Vondrel and a Ganth Quen account, each with a program file of
// BASIC programs and a hashed file of sample records (on Quen with attribute-defining items and
// an index on the city), and a demo user.
#pragma once

#include <string>

#include "devserver/engine/engine.h"

namespace devserver {

bool build_demo(engine::Engine& engine, const std::string& root, const std::string& user, const std::string& password,
                std::string& why);

}  // namespace devserver
