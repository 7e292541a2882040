#pragma once
// A PDF's text as poppler's pdftotext reads it and as an auditor's reader copies it, each run of
// blanks and line ends one blank: a text wrapped in its cell reads as one. A form feed ends each
// page.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

inline std::string PdfText(const std::filesystem::path& pdf) {
  std::string text;
  if (FILE* pipe = popen(("pdftotext '" + pdf.string() + "' -").c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      for (std::size_t i = 0; i < n; ++i) {
        const char c = buffer[i] == '\n' ? ' ' : buffer[i];
        if (!(c == ' ' && !text.empty() && text.back() == ' ')) text += c;
      }
    pclose(pipe);
  }
  return text;
}

inline std::vector<std::string> PdfPages(const std::filesystem::path& pdf) {
  const std::string text = PdfText(pdf);
  std::vector<std::string> pages;
  for (std::size_t start = 0, end; (end = text.find('\f', start)) != std::string::npos; start = end + 1)
    pages.push_back(text.substr(start, end - start));
  return pages;
}
