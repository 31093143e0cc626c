// The libraries panel.
