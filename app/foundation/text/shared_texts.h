#pragma once
// The words many screens say alike, kept in one place so that they read the same everywhere.
// A screen's own texts stay with it. Qt Core only: the states that hold a page's texts read them too,
// and so it keeps the kit's namespace, as the views name it there.

#include <QString>

namespace veltro::kit::texts {

// Buttons and menu entries.
inline QString retry() { return QStringLiteral("重试"); }
inline QString cancel() { return QStringLiteral("取消"); }
inline QString close() { return QStringLiteral("关闭"); }
inline QString ok() { return QStringLiteral("确定"); }
inline QString confirm() { return QStringLiteral("确认"); }
inline QString save() { return QStringLiteral("保存"); }
inline QString saveDraft() { return QStringLiteral("保存草稿"); }
inline QString remove() { return QStringLiteral("删除"); }
inline QString back() { return QStringLiteral("返回"); }
inline QString reload() { return QStringLiteral("重新加载"); }
inline QString refresh() { return QStringLiteral("刷新"); }
inline QString restore() { return QStringLiteral("恢复"); }
inline QString view() { return QStringLiteral("查看"); }
inline QString showDetails() { return QStringLiteral("查看详情"); }
inline QString open() { return QStringLiteral("打开"); }
inline QString preview() { return QStringLiteral("预览"); }
inline QString download() { return QStringLiteral("下载"); }
inline QString choose() { return QStringLiteral("选择"); }
inline QString chooseFile() { return QStringLiteral("选择文件"); }
inline QString add() { return QStringLiteral("添加"); }
inline QString addFile() { return QStringLiteral("添加文件"); }
inline QString send() { return QStringLiteral("发送"); }
inline QString stop() { return QStringLiteral("停止"); }
inline QString copy() { return QStringLiteral("复制"); }
inline QString edit() { return QStringLiteral("修改"); }
inline QString clear() { return QStringLiteral("清除"); }
inline QString clearSearch() { return QStringLiteral("清除搜索"); }
inline QString moreActions() { return QStringLiteral("更多操作"); }

// Showing more or less of a list or a section, and paging.
inline QString expand() { return QStringLiteral("展开"); }
inline QString collapse() { return QStringLiteral("收起"); }
inline QString loadMore() { return QStringLiteral("继续加载"); }
inline QString previousPage() { return QStringLiteral("上一页"); }
inline QString nextPage() { return QStringLiteral("下一页"); }

// The answers of the unsaved-changes question.
inline QString keepEditing() { return QStringLiteral("继续编辑"); }
inline QString discardChanges() { return QStringLiteral("放弃修改"); }

// What a running or finished job shows.
inline QString loading() { return QStringLiteral("正在加载"); }
inline QString saving() { return QStringLiteral("正在保存"); }
inline QString savingShort() { return QStringLiteral("保存中…"); }
inline QString submitting() { return QStringLiteral("正在提交"); }
inline QString saved() { return QStringLiteral("已保存"); }
inline QString done() { return QStringLiteral("已完成"); }
inline QString cancelled() { return QStringLiteral("已取消"); }
inline QString processing() { return QStringLiteral("处理中"); }
inline QString processingFailed() { return QStringLiteral("处理失败"); }
inline QString noData() { return QStringLiteral("暂无数据"); }

// Sign-in and context messages.
inline QString sessionExpired() { return QStringLiteral("登录已过期，请重新登录"); }
inline QString signedOut() { return QStringLiteral("登录状态已失效"); }
inline QString signInAgain() { return QStringLiteral("登录状态已失效，请重新登录"); }
inline QString signInAgainSentence() { return QStringLiteral("登录状态已失效，请重新登录。"); }
inline QString signInFirst() { return QStringLiteral("请先登录"); }
inline QString contextChanged() { return QStringLiteral("当前单位或身份已变化，请返回"); }

// Failures of a request.
inline QString requestFailed() { return QStringLiteral("请求失败"); }
inline QString networkFailed() { return QStringLiteral("网络连接失败"); }
inline QString unreadableReply() { return QStringLiteral("服务器返回了无法识别的数据格式"); }
inline QString timedOut() { return QStringLiteral("请求超时，请稍后重试。"); }
inline QString notCompletedRetry() { return QStringLiteral("操作未完成，请重试"); }

}  // namespace veltro::kit::texts
