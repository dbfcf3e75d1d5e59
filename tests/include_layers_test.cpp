// SPDX-License-Identifier: GPL-3.0-or-later
// The layers, read from the sources' own includes: scenes and text see only the frame,
// the machines never the demo nor its outputs, the frame never a scene; and each layer
// names its code by its folder (`namespace output` in src/output/).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "helpers/s3m_fixture.h"

namespace fs = std::filesystem;

namespace {

// The folders under src/ that each layer must not include from.
const std::map<std::string, std::vector<std::string>> kForbidden = {
    {"platform", {"frame", "text", "scenes", "app", "output"}},
    {"output", {"frame", "text", "scenes", "app"}},
    {"frame", {"text", "scenes", "app", "output"}},
    {"text", {"platform", "output", "scenes", "app"}},
    {"scenes", {"platform", "output", "app"}},
};

// The folder of a quoted include ("frame" of `#include "frame/demo.h"`), or "" when the
// line is no such include. Read by hand: std::regex trips GCC 12's -Wmaybe-uninitialized.
std::string IncludedFolder(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '#') return {};
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || line[i] != '"') return {};
  const size_t slash = line.find('/', i + 1);
  const size_t quote = line.find('"', i + 1);
  if (slash == std::string::npos || quote == std::string::npos || slash > quote) return {};
  const std::string folder = line.substr(i + 1, slash - i - 1);
  const bool plain = !folder.empty() && std::all_of(folder.begin(), folder.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || c == '_';
  });
  return plain ? folder : std::string{};
}

// The outer name of a named namespace the line opens ("platform" of
// `namespace platform::live {`), or "" when it opens none.
std::string OpenedNamespace(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line.compare(i, 10, "namespace ") != 0) return {};
  i += 10;
  size_t end = i;
  while (end < line.size() && ((line[end] >= 'a' && line[end] <= 'z') || line[end] == '_')) ++end;
  const size_t brace = line.find_first_not_of(" \t:", end);
  if (end == i || brace == std::string::npos || (line[brace] != '{' && line[end] != ':')) return {};
  return line.substr(i, end - i);
}

// Calls `line(file, layer, text)` for each line of each source under `src`; `file` is
// relative to `src`, `layer` its first folder.
template <class Line>
void ForEachSourceLine(const fs::path& src, Line line) {
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const fs::path file = fs::relative(entry.path(), src);
    const std::string layer = file.begin()->string();
    std::ifstream in(entry.path());
    std::string text;
    while (std::getline(in, text)) line(file.generic_string(), layer, text);
  }
}

// One line per named namespace outside the file's layer: "file: namespace".
std::vector<std::string> NamespaceBreaks(const fs::path& src) {
  std::vector<std::string> breaks;
  ForEachSourceLine(src, [&](const std::string& file, const std::string& layer, const std::string& text) {
    if (!kForbidden.count(layer) && layer != "app") return;
    const std::string name = OpenedNamespace(text);
    if (!name.empty() && name != layer) breaks.push_back(file + ": " + name);
  });
  return breaks;
}

// One line per include that crosses a forbidden line: "file: folder/header".
std::vector<std::string> LayerBreaks(const fs::path& src) {
  std::vector<std::string> breaks;
  ForEachSourceLine(src, [&](const std::string& file, const std::string& layer, const std::string& text) {
    auto rule = kForbidden.find(layer);
    if (rule == kForbidden.end()) return;
    const std::string included = IncludedFolder(text);
    for (const std::string& folder : rule->second) {
      if (included == folder) breaks.push_back(file + ": " + folder + "/");
    }
  });
  return breaks;
}

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

}  // namespace

TEST(IncludeLayers, TheSourcesKeepToTheirLayers) {
  const fs::path src = fs::path(FC_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src / "scenes")) << src;
  EXPECT_EQ(LayerBreaks(src), std::vector<std::string>{});
  EXPECT_EQ(NamespaceBreaks(src), std::vector<std::string>{});
}

// A small tree with one break of each kind the rule is there for, and includes that
// are allowed beside them.
TEST(IncludeLayers, EachKindOfBreakIsFound) {
  const fs::path src = fs::path(testing_support::TempDir("layers")) / "src";
  fs::remove_all(src);
  Write(src / "scenes/a.cpp", "#include \"frame/demo.h\"\n#include \"platform/machine.h\"\n");
  Write(src / "text/b.h", "#include <vector>\n  #  include \"output/capture.h\"\n");
  Write(src / "platform/live/c.cpp",
        "#include \"platform/machine.h\"\n#include \"frame/demo.h\"\n#include \"output/png.h\"\n");
  Write(src / "frame/d.cpp", "// #include \"scenes/scenes.h\" in a comment is no include\n"
                             "#include \"scenes/scenes.h\"\n");
  Write(src / "app/e.cpp", "#include \"scenes/scenes.h\"\n#include \"platform/live/machine.h\"\n");
  std::vector<std::string> breaks = LayerBreaks(src);
  std::sort(breaks.begin(), breaks.end());
  EXPECT_EQ(breaks, (std::vector<std::string>{"frame/d.cpp: scenes/", "platform/live/c.cpp: frame/",
                                               "platform/live/c.cpp: output/", "scenes/a.cpp: platform/",
                                               "text/b.h: output/"}));
}

// Code of one layer in another's namespace, beside the openings that are allowed: a
// layer's own nested namespace, an anonymous one, an alias.
TEST(IncludeLayers, EachNamespaceOutsideItsFolderIsFound) {
  const fs::path src = fs::path(testing_support::TempDir("namespaces")) / "src";
  fs::remove_all(src);
  Write(src / "output/a.h", "namespace platform {\n}  // namespace platform\n");
  Write(src / "platform/live/b.cpp", "namespace platform::live {\nnamespace {\n}\n}\n");
  Write(src / "app/c.cpp", "namespace fs = std::filesystem;\nnamespace app {\n}\n  namespace output::x {\n");
  std::vector<std::string> breaks = NamespaceBreaks(src);
  std::sort(breaks.begin(), breaks.end());
  EXPECT_EQ(breaks, (std::vector<std::string>{"app/c.cpp: output", "output/a.h: platform"}));
}
