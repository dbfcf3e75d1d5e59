// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/contact_sheet.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "frame/data_files.h"
#include "frame/dpf.h"
#include "output/capture.h"
#include "output/png.h"
#include "text/font.h"

namespace app {

namespace {

constexpr uint8_t kBackground = 24;  // the grey between the cells

// Left edge of glyph k (from 0) and the width of n glyphs at `step`: the font's pitch.
int GlyphLeft(int k, int step) { return (text::kPitch * k) / step; }
// The last glyph counts with its full cell and the ones before it with the pitch, so n glyphs span
// n - 1 pitches and one cell. Zero is handled apart because the formula would give an empty line a
// width.
int TextWidth(size_t n, int step) {
  return n == 0 ? 0 : GlyphLeft(static_cast<int>(n) - 1, step) + text::kCellWidth / step;
}

// Draws `s` with its left edge at x in `page` through the font's own glyph routine;
// characters the sheet does not hold leave their place empty.
void DrawLine(int x, int y, const std::string& s, int step, frame::Page& page, const frame::Page& sheet) {
  // The place of a character comes from its index k, not from a running position, so one that is
  // skipped below still leaves its gap.
  for (size_t k = 0; k < s.size(); ++k) {
    uint8_t c = static_cast<uint8_t>(s[k]);
    // Capitals are folded before the lookup: 'A' (65) becomes 'a' (97).
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
    text::GlyphPlace g = text::FindGlyph(c);
    if (g.sheet_row < 0) continue;
    text::DrawGlyph(static_cast<uint16_t>(x + GlyphLeft(static_cast<int>(k), step)),
                    static_cast<uint16_t>(y), static_cast<uint8_t>(g.cell), static_cast<uint8_t>(step),
                    page, sheet, text::kSheetRows[g.sheet_row]);
  }
}

// The smallest shrink at which every line fits the 320 columns.
int StepToFit(const std::vector<std::string>& lines, int least) {
  // The step only grows from `least` and is never reset between lines, so the widest line decides
  // for all of them. 8 is the ceiling.
  int step = least;
  for (const std::string& l : lines) {
    while (step < 8 && TextWidth(l.size(), step) > 320) ++step;
  }
  return step;
}

// Copies rows [0, rows) of an indexed page into the sheet at (x, y); colour 0 of a text
// page stays background when `transparent`.
void Blit(std::vector<uint8_t>& rgb, int x, int y, const uint8_t* pixels, int rows,
          const uint8_t* palette, bool transparent) {
  for (int r = 0; r < rows; ++r) {
    // Three bytes a pixel. The caller keeps x + 320 and y + rows inside the sheet, as nothing here
    // clips.
    uint8_t* out = rgb.data() + 3 * ((static_cast<size_t>(y + r)) * kSheetWidth + x);
    for (int c = 0; c < 320; ++c, out += 3) {
      uint8_t p = pixels[r * 320 + c];
      if (transparent && p == 0) continue;
      // The palette's components are 6 bits wide; the mask keeps a stray upper bit from reaching
      // Expand6.
      out[0] = platform::Expand6(palette[3 * p] & 63);
      out[1] = platform::Expand6(palette[3 * p + 1] & 63);
      out[2] = platform::Expand6(palette[3 * p + 2] & 63);
    }
  }
}

// The memset gives all three components the same value, so this can only fill with a grey, black
// included.
void Fill(std::vector<uint8_t>& rgb, int x, int y, int w, int h, uint8_t v) {
  for (int r = 0; r < h; ++r) {
    std::memset(rgb.data() + 3 * (static_cast<size_t>(y + r) * kSheetWidth + x), v, 3 * static_cast<size_t>(w));
  }
}

}  // namespace

FontSheet LoadFontSheet(const std::string& data_dir) {
  std::string path;
  try {
    path = frame::FindDataFile(data_dir, "kirja.dpf");
  } catch (const frame::DataFileError&) {
    // The lookup's own error type is turned into OutputError, which is what the header promises
    // callers, and the text names the option that needed the file.
    throw output::OutputError{"--contact-sheet needs the font sheet kirja.dpf, which is not in " +
                                data_dir};
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened leaves the stream failed without end-of-file, and that is the
  // state caught here, before the empty buffer reaches the decoder.
  if (!in && !in.eof()) throw output::OutputError{"cannot read the font sheet " + path};
  frame::DpfPicture picture = frame::DecodeDpf(bytes.data(), bytes.size());
  FontSheet font;
  font.pixels = picture.pixels;
  font.palette = picture.palette;
  return font;
}

// Counts frames with two hooks on one run: the observer appends a zero as each scene starts, and
// the frame sink adds one to the last entry. The entries therefore follow run order, and the
// observer has to fire before a scene's first frame for that frame to be counted in the right
// place.
SceneSurvey SurveyScenes(const frame::DemoConfig& config, const std::vector<frame::Scene>& scenes,
                         const std::function<void(platform::VirtualMachine&)>& prepare) {
  struct Counter : platform::FrameSink {
    std::vector<int64_t>* frames;
    void OnFrame(int64_t, const platform::DisplayMemory&, const platform::DacRegisters&) override {
      // Frames shown before the first scene starts have no entry to count in, and back() on an
      // empty vector is undefined.
      if (!frames->empty()) ++frames->back();
    }
  };
  SceneSurvey survey;
  std::ostringstream console;
  platform::VirtualMachine vm(console);
  Counter counter;
  counter.frames = &survey.frames;
  vm.AddFrameSink(&counter);
  if (prepare) prepare(vm);
  bool title_done = false;
  auto observer = [&](size_t index, const char*) {
    // The text is taken when scene 1 begins, so it holds what the console got up to the end of
    // scene 0 and nothing that later scenes print.
    if (index >= 1 && !title_done) {
      survey.title_text = console.str();
      title_done = true;
    }
    survey.frames.push_back(0);
  };
  try {
    frame::RunDemo(vm, config, scenes, observer);
  } catch (const platform::MachineExit&) {
    // The real run meets the same end and reports it.
  }
  // A run that ended before scene 1 never took the text above, so all that was printed stands for
  // the title.
  if (!title_done) survey.title_text = console.str();
  // Scenes the run did not reach get 0 frames, which the ContactSheet constructor turns into "keep
  // none".
  survey.frames.resize(scenes.size(), 0);
  return survey;
}

std::vector<std::string> TitleWords(const std::string& console_text) {
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word, which would otherwise never be pushed. Dots are dropped
  // without splitting a word: "ab..c d" gives "abc" and "d".
  for (char c : console_text + " ") {
    if (c == '.' ) continue;  // the precalculation's progress dots
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

ContactSheet::ContactSheet(std::vector<int64_t> frames_per_scene) : wanted_(std::move(frames_per_scene)) {
  // From here on the entry is the index of the frame to keep: 101 frames give 50, a single frame
  // gives 0. An empty scene gets -1, which seen_, counting up from 0, never equals.
  for (int64_t& n : wanted_) n = n > 0 ? n / 2 : -1;
}

void ContactSheet::SceneStarted(size_t index, const char* name) {
  // The last cell is always the current scene, which OnFrame relies on. Indexes that were skipped
  // get default cells with no name and no picture.
  cells_.resize(index + 1);
  cells_[index].name = name;
  seen_ = 0;
}

void ContactSheet::OnFrame(int64_t, const platform::DisplayMemory& screen,
                           const platform::DacRegisters& dac) {
  if (cells_.empty()) return;
  size_t i = cells_.size() - 1;
  // seen_ is compared before it is raised, so it is the index of this frame from 0. A scene beyond
  // the survey's list keeps nothing.
  if (i < wanted_.size() && seen_ == wanted_[i]) {
    cells_[i].screen = screen;
    cells_[i].dac = dac;
    cells_[i].kept = true;
  }
  ++seen_;
}

std::vector<uint8_t> ContactSheet::Render(const FontSheet& font,
                                          const std::vector<std::string>& title_words) const {
  std::vector<uint8_t> rgb(3 * static_cast<size_t>(kSheetWidth) * kSheetHeight, kBackground);
  frame::Page scratch;
  const int cells = kSheetColumns * kSheetRows;
  for (int c = 0; c < cells; ++c) {
    // Cells run left to right, then down. Cell 5 is column 1, row 1: x = 8 + 328 = 336 and y = 8 +
    // 224 = 232.
    int x = kSheetGap + (c % kSheetColumns) * (320 + kSheetGap);
    int y = kSheetGap + (c / kSheetColumns) * (200 + kSheetLabel + kSheetGap);
    // The graphic scenes in run order, then the title card in the last cell.
    size_t scene = c + 1 < cells ? static_cast<size_t>(c + 1) : 0;
    // Null when the run never started that scene; its place then stays black and gets no label.
    const Cell* cell = scene < cells_.size() ? &cells_[scene] : nullptr;
    Fill(rgb, x, y, 320, 200, 0);
    if (scene == 0) {
      int step = StepToFit(title_words, 1);
      int glyph_rows = text::kSheetRows[0].last / step + 1;
      // The gap between lines shrinks with the glyphs: 6 rows at step 1, 3 at step 2, none from
      // step 7 on.
      int line_height = glyph_rows + 6 / step;
      int lines = static_cast<int>(title_words.size());
      // No gap follows the last line, so one is taken off before centring. Three lines of 10 rows
      // with gaps of 6 take 48 - 6 = 42 rows, and start at row 79.
      int top = (200 - (lines * line_height - (lines > 0 ? line_height - glyph_rows : 0))) / 2;
      scratch.fill(0);
      for (size_t l = 0; l < title_words.size(); ++l) {
        int left = (320 - TextWidth(title_words[l].size(), step)) / 2;
        DrawLine(left, top + static_cast<int>(l) * line_height, title_words[l], step, scratch, font.pixels);
      }
      Blit(rgb, x, y, scratch.data(), 200, font.palette.data(), true);
    } else if (cell && cell->kept) {
      // Drawn opaque with the palette caught along with the frame, so colour 0 shows as the scene
      // had it.
      Blit(rgb, x, y, cell->screen.data(), 200, cell->dac.data(), false);
    }
    if (cell) {
      std::vector<std::string> name = {cell->name};
      // Labels start at step 2, half size, and shrink further only for a name that is still too
      // wide.
      int step = StepToFit(name, 2);
      scratch.fill(0);
      int left = (320 - TextWidth(cell->name.size(), step)) / 2;
      int glyph_rows = text::kSheetRows[0].last / step + 1;
      DrawLine(left, (kSheetLabel - glyph_rows + 1) / 2, cell->name, step, scratch, font.pixels);
      // Only the top kSheetLabel rows of the scratch page are copied, and its colour 0 lets the
      // grey background through.
      Blit(rgb, x, y + 200, scratch.data(), kSheetLabel, font.palette.data(), true);
    }
  }
  return rgb;
}

void ContactSheet::Write(const std::string& path, const FontSheet& font,
                         const std::vector<std::string>& title_words) const {
  std::vector<uint8_t> rgb = Render(font, title_words);
  WriteRgbPng(path, rgb.data(), kSheetWidth, kSheetHeight);
}

void WriteRgbPng(const std::string& path, const uint8_t* rgb, int width, int height) {
  output::PngImage image;
  image.kind = output::PngImage::Kind::Rgb;
  image.width = width;
  image.height = height;
  // `rgb` must hold 3 * width * height bytes; they are copied into the image.
  image.pixels.assign(rgb, rgb + 3 * static_cast<size_t>(width) * static_cast<size_t>(height));
  output::WritePng(path, image);
}

}  // namespace app
