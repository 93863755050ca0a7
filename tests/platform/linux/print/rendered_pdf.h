// What a filter chain made of a job, read back with poppler-utils: each
// page's size and turn, and the words on the page as a viewer shows it.
#pragma once

#include <string>
#include <vector>

namespace tandel::test {

struct Word {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // points, origin top left of the shown page
  std::string text;
};

struct RenderedPage {
  double width = 0, height = 0;  // the media box
  int rotate = 0;                // /Rotate
  std::vector<Word> words;
  // The page as a viewer (and a PDF printer) shows it: the media box turned
  // by /Rotate.
  double shownWidth() const { return rotate % 180 ? height : width; }
  double shownHeight() const { return rotate % 180 ? width : height; }
  // How the page's first line stands: "upright at the top", "landscape" (a
  // landscape page turned onto a portrait sheet: reading upwards along the
  // left edge), or a description of anything else.
  std::string firstLine() const;
  // Whether every word lies within the shown page.
  bool wordsWithinPage() const;
};

// Reads a PDF file with pdfinfo and pdftotext; empty when they cannot.
std::vector<RenderedPage> readRenderedPdf(const std::string& path);

// Renders the first page to `pngPath` with pdftoppm; true when it did.
bool renderFirstPage(const std::string& pdfPath, const std::string& pngPath);

}  // namespace tandel::test
