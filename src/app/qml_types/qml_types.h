#pragma once

// The registration of the module "Tarlo", written by qmltyperegistrar from
// the types' declarations (QML_ELEMENT and the like). The engine also calls
// it when a view first imports the module; a test that builds views calls it
// itself, before its first engine.
void qml_register_types_Tarlo();
