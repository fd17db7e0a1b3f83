#pragma once
// The application: one instance per user, Qt's own Chinese texts for standard buttons, and the main
// window run modally. Leaving the window ends the program, a running batch included.

class CTarnwickApp {
public:
    // Always false: the program ends when it returns.
    bool InitInstance();
};
