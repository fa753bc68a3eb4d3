# Native channels of the host: update, secure read, member proof, import drop.
