#pragma once
// Registers the widget components by class name, so templates and scenes
// hold them like any other component.
namespace ostrel {
void RegisterUIWidgets();
}
