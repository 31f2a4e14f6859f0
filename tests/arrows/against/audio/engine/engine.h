#pragma once
// A stand-in: only its place in the folders matters.
