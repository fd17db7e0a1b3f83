#pragma once
// The shape of a batch's sheets and the paper of its jobs alike.

enum class Orientation { Portrait, Landscape };
