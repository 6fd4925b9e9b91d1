#pragma once
// Registers every UI component type under its class name ("UIRect",
// "Canvas", "Image", "Button", "ScrollRectangle", ...), so templates and
// scenes can hold UI.
namespace engine {

void RegisterUIComponents();

}  // namespace engine
