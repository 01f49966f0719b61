// SPDX-License-Identifier: MIT
// Any bytes as PLAYER.MDR: loading, ranking and both listings must end
// normally or with a runtime error, never crash; PLAYER.MDR stays as it was.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "hall_of_fame.h"
#include "program.h"
#include "sandbox.h"
#include "scripted_console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Sandbox();
  WriteBytes("PLAYER.MDR", data, size);
  ScriptedConsole scripted;
  RunOnConsole(scripted.console, [](Console& console) { RunHofmake(console, {}); });
  std::ifstream in("PLAYER.MDR", std::ios::binary);
  std::string after{std::istreambuf_iterator<char>(in), {}};
  if (after != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
  return 0;
}
