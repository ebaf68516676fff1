#pragma once

#include <QObject>

#include <functional>

// The sender that event handlers are given.
using TObject = QObject;

// An event handler: takes the control that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;
