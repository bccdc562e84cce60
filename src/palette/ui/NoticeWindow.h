#pragma once
// The notice's window, made behind its model interface so that code without Qt can hold it.
#include <memory>

#include "palette/Notice.h"

class QWidget;

namespace palette::ui {

std::unique_ptr<NoticeView> makeNoticeView();
// The window of a view from makeNoticeView(), for tests.
QWidget* noticeWindow(NoticeView& view);

}  // namespace palette::ui
