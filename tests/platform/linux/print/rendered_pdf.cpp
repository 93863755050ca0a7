#include "tests/platform/linux/print/rendered_pdf.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/print_server.h"

namespace tandel::test {
namespace {

double attribute(const std::string& element, const std::string& name) {
  size_t at = element.find(" " + name + "=\"");
  if (at == std::string::npos) return 0;
  return std::strtod(element.c_str() + at + name.size() + 3, nullptr);
}

std::string describe(const Word& w) {
  char text[160];
  std::snprintf(text, sizeof text, "%s at x %.0f-%.0f y %.0f-%.0f", w.text.c_str(), w.xMin, w.xMax,
                w.yMin, w.yMax);
  return text;
}

}  // namespace

std::string RenderedPage::firstLine() const {
  if (words.size() < 2) return "fewer than two words on the page";
  const Word& a = words[0];
  const Word& b = words[1];
  // The label may be a single letter, whose box says nothing of the
  // direction: the first word's shape does, and the second follows it on
  // the same line.
  bool across = a.xMax - a.xMin > a.yMax - a.yMin && std::fabs(b.yMin - a.yMin) < 2;
  bool along = a.yMax - a.yMin > a.xMax - a.xMin && std::fabs(b.xMin - a.xMin) < 2;
  double w = shownWidth(), h = shownHeight();
  if (across && b.xMin >= a.xMax - 1 && a.xMin < w / 4 && a.yMax < h / 4) {
    return "upright at the top";
  }
  if (along && b.yMax <= a.yMin + 1 && a.xMax < w / 4 && a.yMax > h / 2) return "landscape";
  return "neither upright nor landscape: " + describe(a) + ", " + describe(b);
}

bool RenderedPage::wordsWithinPage() const {
  for (const Word& w : words) {
    if (w.xMin < -0.5 || w.yMin < -0.5 || w.xMax > shownWidth() + 0.5 ||
        w.yMax > shownHeight() + 0.5) {
      return false;
    }
  }
  return true;
}

std::vector<RenderedPage> readRenderedPdf(const std::string& path) {
  std::string info;
  if (runProgram({"pdfinfo", "-f", "1", "-l", "9999", path}, {}, &info) != 0) return {};
  std::vector<RenderedPage> pages;
  std::istringstream lines(info);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned n = 0;
    double w = 0, h = 0;
    int rot = 0;
    if (std::sscanf(line.c_str(), "Page %u size: %lf x %lf", &n, &w, &h) == 3 && n > 0) {
      if (pages.size() < n) pages.resize(n);
      pages[n - 1].width = w;
      pages[n - 1].height = h;
    } else if (std::sscanf(line.c_str(), "Page %u rot: %d", &n, &rot) == 2 && n > 0) {
      if (pages.size() < n) pages.resize(n);
      pages[n - 1].rotate = rot;
    }
  }

  std::string bbox;
  if (runProgram({"pdftotext", "-bbox", path, "-"}, {}, &bbox) != 0) return {};
  size_t pageIndex = 0;
  bool inPage = false;
  std::istringstream xml(bbox);
  while (std::getline(xml, line)) {
    if (line.find("<page ") != std::string::npos) {
      if (inPage) ++pageIndex;
      inPage = true;
    } else if (line.find("<word ") != std::string::npos && pageIndex < pages.size()) {
      Word w{attribute(line, "xMin"), attribute(line, "yMin"), attribute(line, "xMax"),
             attribute(line, "yMax"), ""};
      size_t open = line.find('>'), close = line.find("</word>");
      if (open != std::string::npos && close != std::string::npos && close > open) {
        w.text = line.substr(open + 1, close - open - 1);
      }
      pages[pageIndex].words.push_back(w);
    }
  }
  return pages;
}

bool renderFirstPage(const std::string& pdfPath, const std::string& pngPath) {
  std::string stem = pngPath.substr(0, pngPath.size() - 4);  // pdftoppm adds ".png"
  return runProgram(
             {"pdftoppm", "-png", "-r", "36", "-f", "1", "-l", "1", "-singlefile", pdfPath, stem},
             {}) == 0;
}

}  // namespace tandel::test
