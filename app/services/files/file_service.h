#pragma once
// The identity-checked file service, as far as the API client's file calls need it: choosing the
// identity context a file call runs in.
//
// Placeholder: the file data layer replaces it with the full service (listings, details, session
// refresh); `_requireIdentityContextId` keeps its rule.

#include <QString>
#include <functional>
#include <optional>

namespace veltro::files {

class FileService {
 public:
  // What the account state reports about its identity context.
  struct IdentityState {
    bool contextReady = false;
    std::optional<QString> currentContextId;
  };
  using IdentityProbe = std::function<IdentityState()>;

  explicit FileService(IdentityProbe probe);

  // The trimmed given id when it is not empty; else the account state's current id when it reports
  // the context ready and the id is not empty; else FileIdentityContextNotReadyException
  // "当前身份正在加载，请稍候" (409, "FILE_IDENTITY_CONTEXT_NOT_READY").
  [[nodiscard]] QString _requireIdentityContextId(const std::optional<QString> &contextId = std::nullopt) const;

 private:
  IdentityProbe m_probe;
};

}  // namespace veltro::files
