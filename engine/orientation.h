#pragma once
// Which way the sheets and the paper of a batch are turned.

enum class Orientation { Portrait, Landscape };
