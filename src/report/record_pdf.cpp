/*
 * Turns a run's record into an A4 PDF in two passes. AddRecord feeds the record's fields, value
 * tables and firmware digests into a Layout, which measures each block's wrapped height as the
 * block is added. Pages then splits the measured blocks over pages, so the page count is known
 * before anything is drawn. RecordPdf draws each page's blocks from the top with Draw and adds a
 * footer naming the record and its page, all into a buffer in memory. WriteRecordPdf first checks
 * that a GUI application exists, has the bytes drawn, and stores them under the path through the
 * folder's descriptor.
 */
#include "report/record_pdf.h"

#include <fcntl.h>

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/folder_access.h"

namespace tmv {
namespace {

// The page in points: A4 with margins a binder's holes leave free, and room for the footer.
constexpr double Resolution = 72;
// At a resolution of 72 one device unit is one point, so these sizes are the writer's own
// coordinates; A4 is 595 by 842 points.
constexpr double PageWidth = 595;
constexpr double PageHeight = 842;
constexpr double Margin = 56;
constexpr double FooterHeight = 28;
// The body is 595 - 2 * 56 = 483 points wide and ends 842 - 56 - 28 = 758 points from the top; the
// footer is drawn in the 28 points below that.
constexpr double BodyWidth = PageWidth - 2 * Margin;
constexpr double BodyBottom = PageHeight - Margin - FooterHeight;
// Inset on every side of a cell's text, so a block is its tallest cell plus 6 points, plus its gap
// above.
constexpr double CellPadding = 3;

// One block of the page, laid out before anything is drawn so that every page can say how many
// there are.
struct Block {
  // The kind picks the font, the wrapping and alignment, the gap above and whether cells are
  // framed; Pages also uses it to repeat a table head and to keep a heading with what follows.
  enum class Kind { Title, Heading, Field, TableHead, TableRow, Text, EndMark };
  Kind kind;
  std::vector<QString> cells;  // a field: label and value; a table: one a column
  std::vector<double> widths;  // of the table's columns, in points
  // Set by Layout::Add, gap above included, so that Pages and the drawing loop advance by exactly
  // the same amount.
  double height = 0;
};

// The gap above a block, in points: a heading and the end mark stand apart from what precedes them.
double SpaceBefore(Block::Kind kind) {
  return kind == Block::Kind::Heading ? 14 : kind == Block::Kind::EndMark ? 18 : 0;
}

// Both the measuring in Add and the drawing in Draw ask here, so a measured height matches what is
// drawn.
QFont FontOf(Block::Kind kind) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  // No ligatures: a record id or a value copied from the page, or looked for by a reader's search,
  // must read as the letters printed, never "ff" or "fi" as one glyph (a hex id holds "ff").
  font.setStyleStrategy(QFont::PreferNoShaping);
  switch (kind) {
    case Block::Kind::Title:
      font.setPointSizeF(16);
      font.setBold(true);
      break;
    case Block::Kind::Heading:
      font.setPointSizeF(12);
      font.setBold(true);
      break;
    case Block::Kind::TableHead:
    case Block::Kind::EndMark:
      font.setPointSizeF(9);
      font.setBold(true);
      break;
    default:
      font.setPointSizeF(9);
  }
  return font;
}

// The record's strings are taken as UTF-8; an absent optional prints as "-".
QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString Text(const std::optional<std::string>& text) { return text ? Text(*text) : QStringLiteral("-"); }

// Words break at blanks; a value (the instrument's bytes) anywhere, so none runs out of its cell.
int Flags(Block::Kind kind) {
  const int align = kind == Block::Kind::EndMark ? Qt::AlignHCenter : Qt::AlignLeft;
  const int wrap =
      kind == Block::Kind::TableRow || kind == Block::Kind::Field ? Qt::TextWrapAnywhere : Qt::TextWordWrap;
  return align | wrap | Qt::AlignTop;
}

// The height `text` takes wrapped into `width`.
double WrappedHeight(const QFont& font, const QString& text, double width, int flags) {
  const QFontMetricsF metrics(font);
  // The rectangle is the cell's width and practically unbounded in height, so the bounds give the
  // height of all wrapped lines; the max gives an empty string one line's height.
  const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1e6), flags, text);
  return std::max(bounds.height(), metrics.height());
}

// Collects blocks in the order the record is told; each public method turns one piece of content
// into one or more blocks, measured at once by Add.
class Layout {
 public:
  void Title(const QString& text) { Add({Block::Kind::Title, {text}, {BodyWidth}}); }
  void Heading(const QString& text) { Add({Block::Kind::Heading, {text}, {BodyWidth}}); }
  void Field(const QString& label, const QString& value) {
    // The label gets 28% and the value 72% of the body: about 135 and 348 points.
    Add({Block::Kind::Field, {label, value}, {BodyWidth * 0.28, BodyWidth * 0.72}});
  }
  void Text(const QString& text) { Add({Block::Kind::Text, {text}, {BodyWidth}}); }
  void Table(const std::vector<QString>& head, const std::vector<double>& shares,
             const std::vector<std::vector<QString>>& rows) {
    // Each share is a fraction of the body width. The head and every row get the same widths, so
    // their columns line up and a repeated head fits its rows.
    std::vector<double> widths;
    widths.reserve(shares.size());
    for (const double share : shares) widths.push_back(BodyWidth * share);
    Add({Block::Kind::TableHead, head, widths});
    for (const auto& row : rows) Add({Block::Kind::TableRow, row, widths});
  }
  void EndMark(const QString& text) { Add({Block::Kind::EndMark, {text}, {BodyWidth}}); }

  // Blocks by page: a block that does not fit goes on to the next page, and a table carried over
  // repeats its head there.
  std::vector<std::vector<Block>> Pages() const {
    std::vector<std::vector<Block>> pages(1);
    // y is where the next block would start on the current page.
    double y = Margin;
    const Block* head = nullptr;
    for (const Block& block : blocks_) {
      // head remembers the table head while its rows follow; any other kind ends the table, so a
      // later row never picks up an earlier table's head.
      if (block.kind == Block::Kind::TableHead) head = &block;
      if (block.kind != Block::Kind::TableRow && block.kind != Block::Kind::TableHead) head = nullptr;
      // A heading is kept with what follows it.
      const double needed = block.height + (block.kind == Block::Kind::Heading ? 40 : 0);
      // An empty page takes the block even if it overflows, so a block taller than the body still
      // gets placed. E.g. with y at 740 a 20-point row needs 760 > 758 and starts the next page.
      if (y + needed > BodyBottom && !pages.back().empty()) {
        pages.emplace_back();
        y = Margin;
        // Only a carried-over row brings the head along; a head that itself moves simply opens the
        // new page.
        if (block.kind == Block::Kind::TableRow && head) {
          pages.back().push_back(*head);
          y += head->height;
        }
      }
      pages.back().push_back(block);
      y += block.height;
    }
    return pages;
  }

 private:
  // Each cell is measured in its own column less the padding on both sides, with the same font and
  // flags Draw uses; every cell needs a width at the same index.
  void Add(Block block) {
    const QFont font = FontOf(block.kind);
    double height = 0;
    for (std::size_t i = 0; i < block.cells.size(); ++i)
      height =
          std::max(height, WrappedHeight(font, block.cells[i], block.widths[i] - 2 * CellPadding, Flags(block.kind)));
    const double spaceBefore = SpaceBefore(block.kind);
    block.height = height + 2 * CellPadding + spaceBefore;
    blocks_.push_back(std::move(block));
  }

  std::vector<Block> blocks_;
};

// The gap above stays blank; cells are laid left to right from the margin, each as wide as its
// column. Table cells are framed and a head gets a grey fill, painted before the text; a title is
// underlined.
void Draw(QPainter& painter, const Block& block, double y) {
  painter.setFont(FontOf(block.kind));
  const double spaceBefore = SpaceBefore(block.kind);
  double x = Margin;
  const double top = y + spaceBefore;
  const double height = block.height - spaceBefore;
  const bool table = block.kind == Block::Kind::TableHead || block.kind == Block::Kind::TableRow;
  if (block.kind == Block::Kind::TableHead)
    painter.fillRect(QRectF(Margin, top, BodyWidth, height), QColor(230, 230, 230));
  for (std::size_t i = 0; i < block.cells.size(); ++i) {
    const QRectF cell(x, top, block.widths[i], height);
    if (table) painter.drawRect(cell);
    painter.drawText(cell.adjusted(CellPadding, CellPadding, -CellPadding, -CellPadding), Flags(block.kind),
                     block.cells[i]);
    x += block.widths[i];
  }
  if (block.kind == Block::Kind::Title)
    painter.drawLine(QPointF(Margin, top + height), QPointF(Margin + BodyWidth, top + height));
}

// "update" becomes "Update".
QString Capitalised(const std::string& word) {
  QString text = Text(word);
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  return text;
}

QString Matches(const RecordedValue& value) {
  // "-" when no comparison was made.
  if (!value.matches) return QStringLiteral("-");
  return *value.matches ? QStringLiteral("yes") : QStringLiteral("NO");
}

// The order is fixed: title, fields, the serial number and calibration table, the settings
// summary, the image digests when there are any, and the end mark.
void AddRecord(Layout& layout, const RunRecord& record) {
  layout.Title(QStringLiteral("TMV540 record: %1").arg(Capitalised(record.operation)));
  layout.Field(QStringLiteral("Instrument"), QStringLiteral("TMV540, serial number %1").arg(Text(record.serialNumber)));
  layout.Field(QStringLiteral("Outcome"),
               QStringLiteral("%1 (exit status %2)").arg(Text(record.outcome)).arg(record.exitStatus));
  layout.Field(QStringLiteral("Firmware as found"), Text(record.firmwareBefore));
  layout.Field(QStringLiteral("Firmware as left"), Text(record.firmwareAfter));
  layout.Field(QStringLiteral("Started"), Text(record.started));
  layout.Field(QStringLiteral("Ended"),
               QStringLiteral("%1 (%2 s)").arg(Text(record.ended)).arg(record.durationSeconds, 0, 'f', 0));
  // The operator's name appears only when the record has one, with the login beside it.
  layout.Field(QStringLiteral("Done by"),
               record.operatorName ? QStringLiteral("%1 (login %2)").arg(Text(record.operatorName), Text(record.login))
                                   : QStringLiteral("login %1").arg(Text(record.login)));
  layout.Field(QStringLiteral("Computer"), Text(record.host));
  layout.Field(QStringLiteral("Program"), Text(record.program));
  layout.Field(QStringLiteral("Port"), Text(record.port));
  layout.Field(QStringLiteral("Backup made"), Text(record.backupMade));
  layout.Field(QStringLiteral("Backup used"), Text(record.backupUsed));
  layout.Field(QStringLiteral("Transcript"), Text(record.transcript));
  layout.Field(QStringLiteral("Record id"), Text(record.id));

  std::vector<std::vector<QString>> identity;
  std::vector<std::vector<QString>> calibration;
  std::vector<std::vector<QString>> differingSettings;
  int settings = 0;
  int settingsCompared = 0;
  int settingsMatching = 0;
  // Serial number and calibration values all become rows; settings are only counted, and just
  // those compared and found different are kept as rows.
  for (const RecordedValue& value : record.values) {
    const std::vector<QString> row{Text(value.name), Text(value.asFound), Text(value.asLeft), Matches(value)};
    switch (value.kind) {
      case ValueKind::SerialNumber:
        identity.push_back(row);
        break;
      case ValueKind::Calibration:
        calibration.push_back(row);
        break;
      case ValueKind::Setting:
        ++settings;
        // matches is optional: has_value counts the compared settings and == true the matching
        // ones, so an uncompared setting counts in neither.
        settingsCompared += value.matches.has_value();
        settingsMatching += value.matches == true;
        if (value.matches == false) differingSettings.push_back(row);
        break;
    }
  }
  const std::vector<QString> head{QStringLiteral("Value"), QStringLiteral("As found"), QStringLiteral("As left"),
                                  QStringLiteral("Matches the backup")};
  const std::vector<double> shares{0.25, 0.28, 0.28, 0.19};
  layout.Heading(QStringLiteral("Serial number and calibration constants"));
  if (identity.empty() && calibration.empty()) {
    layout.Text(QStringLiteral("Not read back by this run."));
  } else {
    // The serial number rows come first, then the calibration rows, in one table.
    identity.insert(identity.end(), calibration.begin(), calibration.end());
    layout.Table(head, shares, identity);
  }
  layout.Heading(QStringLiteral("Settings"));
  // E.g. 226 settings read, 220 compared and 218 matching takes the last branch: "218 of 226 match
  // the backup" and a table of the 2 that differ; the 6 uncompared appear nowhere.
  if (settings == 0) {
    layout.Text(QStringLiteral("Not read by this run."));
  } else if (settingsCompared == 0) {
    layout.Text(QStringLiteral("%1 read as found, kept in the backup %2; none compared.")
                    .arg(settings)
                    .arg(Text(record.backupMade ? record.backupMade : record.backupUsed)));
  } else if (differingSettings.empty() && settingsCompared == settings) {
    layout.Text(QStringLiteral("All %1 verified: each matches the backup.").arg(settings));
  } else {
    layout.Text(QStringLiteral("%1 of %2 match the backup; these do not:").arg(settingsMatching).arg(settings));
    layout.Table(head, shares, differingSettings);
  }
  if (!record.imageFiles.empty()) {
    layout.Heading(QStringLiteral("Firmware image sent: %1").arg(Text(record.imageVersion)));
    std::vector<std::vector<QString>> files;
    for (const FirmwareFileDigest& file : record.imageFiles)
      files.push_back(
          {QStringLiteral("TMV5400%1.bin").arg(file.number), QString::number(file.bytes), Text(file.sha256)});
    layout.Table({QStringLiteral("File"), QStringLiteral("Bytes"), QStringLiteral("SHA-256")}, {0.2, 0.12, 0.68},
                 files);
  }
  layout.EndMark(QStringLiteral("End of record %1").arg(Text(record.id)));
}

}  // namespace

bool WriteRecordPdf(const RunRecord& record, const std::string& path, std::string& error) {
  // A console application is an instance too, but has no fonts to draw with.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    error = "the PDF needs the program's fonts, which are not set up";
    return false;
  }
  const std::optional<QByteArray> pdf = RecordPdf(record);
  if (!pdf) {
    error = "the PDF could not be drawn";
    return false;
  }
  // Written beside the name and renamed over it: whatever had the name is replaced, never written
  // through, and a reader never sees half a PDF.
  const std::filesystem::path target(path);
  // A bare file name has no parent path, so the working directory is opened instead.
  const std::string folderName = target.has_parent_path() ? target.parent_path().string() : std::string(".");
  // O_DIRECTORY makes the open fail unless the name is a folder; errno then gives the reason for
  // the message.
  const Fd folder(open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string why;
  if (folder.Get() < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!WriteFileInPlaceAt(folder.Get(), target.filename().string(), std::string_view(pdf->constData(), pdf->size()),
                          true, why)) {
    error = "cannot write " + path + ": " + why;
    return false;
  }
  return true;
}

// Everything is laid out first, so Draw only places measured blocks; the bytes stay in memory.
std::optional<QByteArray> RecordPdf(const RunRecord& record) {
  Layout layout;
  AddRecord(layout, record);
  const std::vector<std::vector<Block>> pages = layout.Pages();

  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setResolution(static_cast<int>(Resolution));
  // With no page margins and a resolution of 72, coordinates run in points from the sheet's
  // corner, matching the constants above.
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
  writer.setTitle(QStringLiteral("TMV540 record %1").arg(Text(record.id)));
  writer.setCreator(Text(record.program));
  QPainter painter;
  // Failing to begin or to end painting yields nullopt rather than partial bytes.
  if (!painter.begin(&writer)) return std::nullopt;
  for (std::size_t page = 0; page < pages.size(); ++page) {
    if (page > 0) writer.newPage();
    double y = Margin;
    for (const Block& block : pages[page]) {
      Draw(painter, block, y);
      y += block.height;
    }
    // Every page names its record and its place, so a loose page is never taken for another's.
    painter.setFont(FontOf(Block::Kind::Text));
    // The rule sits 8 points into the footer band and the text 12 points in, inside the 28 points
    // Pages keeps free.
    painter.drawLine(QPointF(Margin, PageHeight - Margin - FooterHeight + 8),
                     QPointF(Margin + BodyWidth, PageHeight - Margin - FooterHeight + 8));
    painter.drawText(QRectF(Margin, PageHeight - Margin - FooterHeight + 12, BodyWidth, 14), Qt::AlignLeft,
                     QStringLiteral("TMV540 record %1").arg(Text(record.id)));
    // The same rectangle aligned right, e.g. "page 1 of 3"; the total is the count Pages fixed
    // before drawing began.
    painter.drawText(QRectF(Margin, PageHeight - Margin - FooterHeight + 12, BodyWidth, 14), Qt::AlignRight,
                     QStringLiteral("page %1 of %2").arg(page + 1).arg(pages.size()));
  }
  if (!painter.end()) return std::nullopt;
  return bytes;
}

}  // namespace tmv
