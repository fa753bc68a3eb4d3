#pragma once
// The words many screens say alike, kept in one place so that they read the same everywhere.
// A screen's own texts stay with it.

#include <QString>

namespace veltro::kit::texts {

inline QString retry() { return QStringLiteral("重试"); }
inline QString cancel() { return QStringLiteral("取消"); }
inline QString close() { return QStringLiteral("关闭"); }
inline QString ok() { return QStringLiteral("确定"); }
inline QString save() { return QStringLiteral("保存"); }
inline QString back() { return QStringLiteral("返回"); }
inline QString reload() { return QStringLiteral("重新加载"); }
inline QString loading() { return QStringLiteral("正在加载"); }
inline QString sessionExpired() { return QStringLiteral("登录已过期，请重新登录"); }

}  // namespace veltro::kit::texts
