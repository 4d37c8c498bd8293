// The settings pages' start-up: their builders plugged into the page model
// by page, and the card and roster markup into the markup pass. Called once
// by program entry before any page shows. Main thread.
#pragma once

void install_settings_pages();
