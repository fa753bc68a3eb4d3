// Precompiled header of the UI library and the tests.
#pragma once
#include "pch_core.h"
#include <QtWidgets/QWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QBoxLayout>
#include <QtGui/QPainter>
