#pragma once
// The rules of the resource visibility actions: which of the server's actions a resource or a
// resource request offers to this user, their labels, explanation lines, prefilled reasons, the
// payload each action sends and the notice after it. The views that show and run them (buttons,
// icon or menu, the reason dialog, the loader) build on these; the server decides what is allowed,
// these rules only filter, name and shape it.

#include "foundation/json/json.h"

#include <QString>
#include <QStringList>

namespace veltro::business {

struct ResourceVisibilityItem {
  Json item;                 // a resource, or a resource request when fromRequest
  QString resourceKind;      // the owner's kind ("records", "business_entries", "archive_views", ...)
  bool fromRequest = false;
  bool canConfirm = false;   // the workbench capability "canConfirmResourceHide"
};

// The kind the item concerns: the request's "resourceKind" (the owner's kind when it has none).
[[nodiscard]] QString enterpriseVisibilityKind(const ResourceVisibilityItem &item);
// Whether the item is a record draft (only ever for the owner kind "records").
[[nodiscard]] bool enterpriseVisibilityIsDraft(const ResourceVisibilityItem &item);
// The offered actions, in the server's order.
[[nodiscard]] QStringList enterpriseVisibilityActions(const ResourceVisibilityItem &item);
[[nodiscard]] QString enterpriseVisibilityLabel(const ResourceVisibilityItem &item, const QString &action);
[[nodiscard]] QString enterpriseVisibilityDetail(const ResourceVisibilityItem &item, const QString &action);
// The dialog's title ("申请删除草稿" for a draft's delete request, else the label).
[[nodiscard]] QString enterpriseVisibilityTitle(const ResourceVisibilityItem &item, const QString &action);
[[nodiscard]] QString enterpriseVisibilityPrefill(const ResourceVisibilityItem &item, const QString &action);
// The payload of `action` with the trimmed reason; values as the item holds them.
[[nodiscard]] Json enterpriseVisibilityPayload(const ResourceVisibilityItem &item, const QString &action,
                                               const QString &reason);
// The notice after a confirmed action.
[[nodiscard]] QString enterpriseVisibilityNotice(const ResourceVisibilityItem &item, const QString &action);

}  // namespace veltro::business

// ---- The views

#include "foundation/async/guard.h"
#include "foundation/lists/keyed_list_model.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;

namespace veltro::work {
class EnterpriseWorkService;
}

namespace veltro::business {

// The allowed actions of one resource or resource request: buttons, one icon or the menu "资料管理";
// each asks for a reason in a dialog and sends its action. Element keys: the view
// "resource-visibility", buttons "visibility-<action>", the icon "visibility-icon", the menu
// "visibility-menu", the marker "visibility-pending"; in the dialog "visibility-reason",
// "visibility-confirm", "visibility-back", "visibility-error".
class EnterpriseResourceVisibility : public QWidget {
  Q_OBJECT

 public:
  struct Input {
    work::EnterpriseWorkService *service = nullptr;
    Json resource = Json::object();
    QString resourceKind;
    std::function<bool()> isCurrent;
    std::function<QCoro::Task<>()> onChanged;
    bool fromRequest = false;
    bool canConfirm = false;
    bool compact = false;
    bool hidePending = false;
    bool asMenu = false;
  };

  explicit EnterpriseResourceVisibility(Input input, QWidget *parent = nullptr);
  ~EnterpriseResourceVisibility() override;

  [[nodiscard]] const Input &input() const { return m_input; }
  [[nodiscard]] ResourceVisibilityItem item() const;
  // The dialog of `action` and, once confirmed, its notice and `onChanged`.
  QCoro::Task<> act(QString action);

 private:
  [[nodiscard]] bool current() const { return !m_input.isCurrent || m_input.isCurrent(); }
  void build();

  Input m_input;
  async::Generation m_life;
};

// Reads the visibility state of one resource and shows its actions. Element keys: "visibility-loader",
// its refresh "visibility-retry".
class EnterpriseResourceVisibilityLoader : public QWidget {
  Q_OBJECT

 public:
  static constexpr char16_t kMismatchText[] = u"资料状态来源不一致，请重试";
  static constexpr char16_t kUnavailableText[] = u"资料操作暂不可用，请重试";
  static constexpr char16_t kListStaleText[] = u"操作已保存，列表刷新未完成，请返回刷新";

  struct Input {
    work::EnterpriseWorkService *service = nullptr;
    QString resourceKind;
    QString resourceId;
    QString title;
    std::function<bool()> isCurrent;
    std::function<QCoro::Task<>()> onChanged;
    bool canConfirm = false;
    bool compact = false;
    std::function<bool()> hidePending;
  };

  explicit EnterpriseResourceVisibilityLoader(Input input, QWidget *parent = nullptr);
  ~EnterpriseResourceVisibilityLoader() override;

  [[nodiscard]] const std::optional<Json> &resource() const { return m_resource; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] quint64 generation() const { return m_generation; }
  QCoro::Task<> load();

 private:
  [[nodiscard]] bool current() const { return !m_input.isCurrent || m_input.isCurrent(); }
  void render();
  static QCoro::Task<> afterChange(QPointer<EnterpriseResourceVisibilityLoader> self, async::Guard life);

  Input m_input;
  std::optional<Json> m_resource;
  std::optional<QString> m_error;
  quint64 m_generation = 0;
  QWidget *m_shown = nullptr;
  async::Generation m_life;
};

}  // namespace veltro::business

namespace veltro::business {

// The state label of a resource request ("待审批", "已确认隐藏", "状态待核对", ...).
[[nodiscard]] QString enterpriseResourceRequestStatus(const Json &request);

struct ResourceRequestInput {
  work::EnterpriseWorkService *service = nullptr;
  bool canConfirm = false;
  std::function<bool()> isCurrent;
  std::function<QCoro::Task<>()> onChanged;
  std::function<void(const Json &attachment)> openAttachment;
};

// One resource request as a card; a draft deletion opens its page. Element keys: the card
// "resource-request-<id>", "resource-request-title", "resource-request-status",
// "resource-request-open".
class EnterpriseResourceRequestTile : public QWidget {
  Q_OBJECT

 public:
  EnterpriseResourceRequestTile(Json request, ResourceRequestInput input, QWidget *parent = nullptr);
  // Nothing is shown for a request about files.
  [[nodiscard]] static bool shows(const Json &request);
  QCoro::Task<> openPage();
  // The card drawn again for the request's new content (same id).
  void setRequest(Json request, ResourceRequestInput input);
  [[nodiscard]] const Json &request() const { return m_request; }

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void build();

  Json m_request;
  ResourceRequestInput m_input;
  bool m_tappable = false;
};

// The resource requests a list shows (those about files left out), keyed by their id: a new load
// inserts, removes, moves and changes rows, never resets. Display: the card's title.
class ResourceRequestModel : public kit::KeyedListModel<Json> {
 public:
  explicit ResourceRequestModel(QObject *parent = nullptr);
  void setRequests(const QList<Json> &requests);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

// The cards of a ResourceRequestModel in a column, one per row, following the model row by row
// (a card that stayed keeps its widget; a changed one is drawn again). Not kit::ModelRowView:
// that takes the rows' buttons out of the Tab chain, and a card carries several actions.
// Element key of the empty text: "requests-none".
class EnterpriseResourceRequestList : public QWidget {
  Q_OBJECT

 public:
  EnterpriseResourceRequestList(ResourceRequestModel *model, ResourceRequestInput input, QWidget *parent = nullptr);
  // The inputs of cards made from now on; the cards shown are drawn again when the right to confirm
  // or the service changed (an owner's callbacks do the same from load to load).
  void setInput(ResourceRequestInput input);
  [[nodiscard]] int cardCount() const { return static_cast<int>(m_cards.size()); }
  [[nodiscard]] EnterpriseResourceRequestTile *card(int row) const { return m_cards.value(row); }

 private:
  void insertCards(int first, int last);
  void removeCards(int first, int last);
  void reorderCards();
  void refreshEmpty();

  QPointer<ResourceRequestModel> m_model;
  ResourceRequestInput m_input;
  QVBoxLayout *m_column = nullptr;
  QLabel *m_none = nullptr;
  QList<EnterpriseResourceRequestTile *> m_cards;
};

// The draft-deletion request page "删除草稿申请": the request, the draft kept with it and the
// actions. Element keys: "resource-request-page", "resource-request-error" with
// "resource-request-retry", "resource-request-mismatch", "resource-request-warning",
// "resource-request-values", attachment rows "resource-request-attachment".
class ResourceRequestDetail : public QWidget {
  Q_OBJECT

 public:
  static constexpr char16_t kMismatchText[] = u"申请与草稿来源不一致，请返回刷新";

  ResourceRequestDetail(QString requestId, ResourceRequestInput input, QWidget *parent = nullptr);
  ~ResourceRequestDetail() override;

  QCoro::Task<> read();
  // After an action on the page: the owner reloads, then the request is read again.
  QCoro::Task<> refresh();
  [[nodiscard]] bool loading() const { return m_loading; }

 private:
  void render();
  static QCoro::Task<> refreshOf(QPointer<ResourceRequestDetail> self);

  QString m_requestId;
  ResourceRequestInput m_input;
  std::optional<Json> m_data;
  std::optional<QString> m_error;
  bool m_loading = false;
  QWidget *m_body = nullptr;
  async::Generation m_life;
};

}  // namespace veltro::business
