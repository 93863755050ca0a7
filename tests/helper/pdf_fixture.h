// Small, well-formed PDF files for the tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tandel::test {

struct PdfPage {
  double width = 595;
  double height = 842;
};

// A PDF file of the given objects (numbered from 1, the first the catalog).
inline std::string assemblePdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A PDF whose pages have the given media boxes. With `inherited`, the first
// page carries no box of its own and takes the one of the page tree.
inline std::string makePdf(const std::vector<PdfPage>& pages, bool inherited = false) {
  auto box = [](const PdfPage& p) {
    char b[96];
    std::snprintf(b, sizeof b, "[0 0 %g %g]", p.width, p.height);
    return std::string(b);
  };
  std::vector<std::string> objects;
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string tree = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size());
  if (inherited && !pages.empty()) tree += " /MediaBox " + box(pages[0]);
  objects.push_back(tree + " >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string page = "<< /Type /Page /Parent 2 0 R";
    if (!(inherited && i == 0)) page += " /MediaBox " + box(pages[i]);
    objects.push_back(page + " >>");
  }
  return assemblePdf(objects);
}

// A page with one line of text near its top left corner: "FIRST" and the
// page's label, so that where the line stands and which way it reads can be
// told from the rendered output.
struct TextPage {
  double width = 595;
  double height = 842;
  std::string label;
};

inline std::string makeTextPdf(const std::vector<TextPage>& pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (const TextPage& p : pages) {
    // A frame 10 points inside the page's edge shows in a rendering where
    // the page lies on the sheet.
    char text[240];
    std::snprintf(text, sizeof text, "1 w 10 10 %g %g re S BT /F1 20 Tf 36 %g Td (FIRST %s) Tj ET",
                  p.width - 20, p.height - 20, p.height - 56, p.label.c_str());
    std::string content = text;
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
    size_t contentId = objects.size();
    char page[200];
    std::snprintf(page, sizeof page,
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Resources << /Font << /F1 3 "
                  "0 R >> >> /Contents %zu 0 R >>",
                  p.width, p.height, contentId);
    objects.push_back(page);
    kids += std::to_string(objects.size()) + " 0 R ";
  }
  objects[1] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return assemblePdf(objects);
}

// A preset file (XML property list) whose last used settings carry a paper
// ticket for w × h points, an orientation and, when given, a duplex value.
inline std::string presetXml(double w, double h, int orientation, const std::string& duplex) {
  char rect[256];
  std::snprintf(rect, sizeof rect,
                "<array><real>-18</real><real>-18</real><real>%g</real><real>%g</real></array>",
                h - 18, w - 18);
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\"><dict>\n"
      "<key>com.apple.print.v2.lastUsedSettingsPref</key><dict>\n"
      "<key>com.apple.print.subTicket.paper_info_ticket</key><dict>\n"
      "<key>com.apple.print.PaperInfo.PMUnadjustedPaperRect</key>" +
      std::string(rect) + "\n<key>com.apple.print.preset.Orientation</key><integer>" +
      std::to_string(orientation) + "</integer>\n</dict>\n";
  if (!duplex.empty()) out += "<key>OKDuplex</key><string>" + duplex + "</string>\n";
  out += "</dict>\n</dict></plist>\n";
  return out;
}

}  // namespace tandel::test
