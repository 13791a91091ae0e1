// Tells the program path it runs from, once asked: started with a folder, it creates
// <folder>/started, waits for <folder>/go and prints AutostartEntry::running_executable().
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/core/autostart_entry.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder = argv[1];
  std::ofstream(folder / "started").close();
  for (int i = 0; i < 3000 && !std::filesystem::exists(folder / "go"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto executable = platform::core::AutostartEntry::running_executable();
  std::printf("%s\n", executable ? executable->c_str() : "");
  return 0;
}
