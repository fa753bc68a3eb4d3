#pragma once
// The record as a document, read from the record state it belongs to: the formal document the
// report view shows, the summary panel of a saved record, and a free-text record's saved content.

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <utility>

namespace veltro::records {

class EnterpriseRecordScreenState;

// One read-only line of a free-text record's saved content.
struct EnterpriseSavedFact {
  QString label;
  QString value;
};
// The values a free-text record holds beside its text: facts, and the AI-recognised texts that no
// person has checked yet, shown apart.
struct EnterpriseSavedContent {
  QList<EnterpriseSavedFact> facts;
  QList<EnterpriseSavedFact> aiTexts;
};

class EnterpriseRecordDocument {
 public:
  explicit EnterpriseRecordDocument(const EnterpriseRecordScreenState &state) : m_state(state) {}
  EnterpriseRecordDocument(const EnterpriseRecordDocument &) = delete;
  EnterpriseRecordDocument &operator=(const EnterpriseRecordDocument &) = delete;

  // The formal document's footer, in order; a supplement whose label repeats is keyed with its
  // field key as well, so that none overwrites another.
  [[nodiscard]] QList<std::pair<QString, QString>> documentFooter() const;
  // The formal document: its title, metadata ("企业", "设施", "排口", "记录日期", then the observation
  // times or "运行周期"), field rows and the HTML the report view shows (the compact operating
  // table, the presented record, the collection-system placeholder or the full document).
  [[nodiscard]] QString documentTitle() const;
  [[nodiscard]] QList<std::pair<QString, QString>> documentMetadata() const;
  [[nodiscard]] Json documentFields() const;
  [[nodiscard]] QString documentHtml() const;
  // The saved values other than the free text's own, for a free-text record opened again.
  [[nodiscard]] EnterpriseSavedContent savedContent() const;
  // The record summary panel of a saved record: the object's name ("记录对象"), the author and the
  // occurred-at time, and its facts in order.
  // The occurred-at time as the record lists show it: UTC+8 wall time, "yyyy-MM-dd HH:mm".
  [[nodiscard]] QString occurredAtText() const;
  [[nodiscard]] QString summaryTitle() const;
  [[nodiscard]] QString summarySubtitle() const;
  [[nodiscard]] QList<std::pair<QString, QString>> summaryFacts() const;

 private:
  const EnterpriseRecordScreenState &m_state;
};

}  // namespace veltro::records
