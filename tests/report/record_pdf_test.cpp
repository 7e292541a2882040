// The printable record as a reader of the PDF sees it: every page names the record and its place
// among the pages, the last one ends with the end mark, and the values are there as recorded.
#include "report/record_pdf.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "case_name.h"
#include "pdf_text.h"

namespace {

tmv::RunRecord Record(int differingSettings, bool compared) {
  tmv::RunRecord record;
  // Its random part as one that a font would join into a ligature: the id must read back as printed.
  record.id = "20240513-093000-12345-update-0baffe0d";
  record.operation = "update";
  record.outcome = "the update finished and the instrument verified";
  record.serialNumber = "12345";
  record.firmwareBefore = "092 02/11/01 09:30, downloaded on 15Nov02";
  record.firmwareAfter = "093 03/06/02 14:51, downloaded on 13May24";
  record.login = "tech";
  record.operatorName = "Jane Doe";
  record.values.push_back({"serial number", tmv::ValueKind::SerialNumber, "12345", "12345", "12345", true});
  for (int i = 1; i <= 38; ++i) {
    const std::string value = "1." + std::to_string(1000 + i) + "E-0" + std::to_string(i % 10);
    record.values.push_back({"$afs " + std::to_string(i), tmv::ValueKind::Calibration, value,
                             compared ? std::optional(value) : std::nullopt, value,
                             compared ? std::optional(true) : std::nullopt});
  }
  for (int i = 1; i <= 226; ++i) {
    const bool differs = i <= differingSettings;
    const std::string value = "SET" + std::to_string(i);
    record.values.push_back({"GDES " + std::to_string(i), tmv::ValueKind::Setting, value,
                             compared ? std::optional(differs ? "CHANGED" + std::to_string(i) : value) : std::nullopt,
                             value, compared ? std::optional(!differs) : std::nullopt});
  }
  return record;
}

struct PdfCase {
  const char* name;
  int differingSettings;
  bool compared;
  std::vector<std::string> said;     // somewhere in the PDF
  std::vector<std::string> notSaid;  // nowhere in it
};
void PrintTo(const PdfCase& c, std::ostream* os) { *os << c.name; }

class RecordPdfTest : public ::testing::TestWithParam<PdfCase> {};

TEST_P(RecordPdfTest, EveryPageNamesTheRecordAndItsPlaceAndTheLastEndsIt) {
  const PdfCase& c = GetParam();
  const tmv::RunRecord record = Record(c.differingSettings, c.compared);
  const std::filesystem::path pdf =
      std::filesystem::temp_directory_path() / ("tmv-record-" + std::string(c.name) + ".pdf");
  std::string error;
  ASSERT_TRUE(tmv::WriteRecordPdf(record, pdf.string(), error)) << error;
  const std::vector<std::string> pages = PdfPages(pdf);
  std::filesystem::remove(pdf);
  ASSERT_FALSE(pages.empty()) << "pdftotext read nothing";

  std::string all;
  for (std::size_t page = 0; page < pages.size(); ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    EXPECT_NE(pages[page].find("TMV540 record " + record.id), std::string::npos) << pages[page];
    EXPECT_NE(pages[page].find("page " + std::to_string(page + 1) + " of " + std::to_string(pages.size())),
              std::string::npos)
        << pages[page];
    EXPECT_EQ(pages[page].find("End of record") != std::string::npos, page + 1 == pages.size()) << pages[page];
    all += pages[page];
  }
  EXPECT_NE(pages[0].find("Jane Doe"), std::string::npos);
  EXPECT_NE(pages[0].find(record.outcome), std::string::npos);
  // Each calibration constant as found, whatever page it lands on.
  for (const tmv::RecordedValue& value : record.values) {
    if (value.kind != tmv::ValueKind::Calibration) continue;
    EXPECT_NE(all.find(*value.asFound), std::string::npos) << value.name;
  }
  for (const std::string& text : c.said) EXPECT_NE(all.find(text), std::string::npos) << text;
  for (const std::string& text : c.notSaid) EXPECT_EQ(all.find(text), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordPdfTest,
    ::testing::Values(PdfCase{"AllVerified", 0, true, {"All 226 verified"}, {"CHANGED", "GDES 1 "}},
                      PdfCase{
                          "ThreeSettingsDiffer", 3, true, {"223 of 226 match", "CHANGED1", "CHANGED3"}, {"CHANGED4"}},
                      // Enough rows to run over several pages, the table's head repeated on each.
                      PdfCase{"EverySettingDiffers", 226, true, {"0 of 226 match", "CHANGED226"}, {}},
                      PdfCase{"ABackupComparesNothing", 0, false, {"226 read as found"}, {"All 226 verified"}}),
    CaseName());

}  // namespace

int main(int argc, char** argv) {
  // The pages are drawn with fonts, which take a GUI application; no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
