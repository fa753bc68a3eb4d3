// The format and lint check on a fixture (tests/build/CMakeLists.txt): each diff beside this file
// adds some of its lines. Only those are checked, so the faults elsewhere in the file pass.
#include <string>
#include <utility>
#include <vector>

namespace fixture {

int sum(const std::vector<int> &values) {
  int total = 0;
  for (int v : values) total += v;
  return total;
}

int   badlyFormatted( int a,int b ) { return a+b; }

std::size_t movedThenRead(std::string text) {
  std::vector<std::string> kept;
  kept.push_back(std::move(text));
  return text.size() + kept.size();
}

}  // namespace fixture
