-- ZEZ export fixture (loaded on top of the empty POS schema). Business day 2024/03/05, closed.
--
--   202403050012  01  open, member M001 (mark "A "): cash, pay types 1 (credit card, masked number from the
--                     invoice), 2 (voucher 0070), 3 (voucher 0064), 4 (not defined: "X"), the rest under its
--                     pay type 5; PT items PT88 and PT90; an item priced from the menu (D2), an open-price item
--                     (D1, menu says open), a D item without menu row, an item without code, a negative item, a
--                     free item, an item whose quantities cancel out; a name cut at a Big5 character boundary;
--                     two invoices (600, 105)
--   240305-0007   02  voided: void pay line, voided invoice by a Chinese clerk, a group whose quantity is 0
--   202403050013  01  member unknown to Cust, no invoice (clerk from the check, cut to 8), a long Chinese remark
--   202403050014  03  credit card whose invoice holds no card number: blank; invoice of 100
--   2024030512345 03  serial of five digits; no BillTime: in the files, not in the register summary
--   202403040001      a check of the day before

INSERT INTO xxCODE (CodeType, Code, Dscp, ProgCode) VALUES
    ('PAYTYPE', '1', '信用卡', '0010'),
    ('PAYTYPE', '2', '禮券',   '0070'),
    ('PAYTYPE', '3', '商品券', '0064'),
    ('PAYTYPE', '5', '悠遊卡', '0020');

INSERT INTO CUST (CustNO, CustName, CustMark) VALUES ('M001', '王小明', 'A '), ('M002', '李小華', 'B');

INSERT INTO MENUITEM (TypeNo, ItemName, ItemCode, OpenCode, Price1, Price2, Price3) VALUES
    (1, 'A特製紅燒牛肉麵加大碗加蛋加麵加辣', 'N001', '', 300, 320, 340),
    (2, '時價海鮮', 'O001', 'Y', 999, 999, 999);

INSERT INTO OCHECK (OPDate, CheckDate, CheckNo, BillTime, DelMark, OrderAmt, CheckAmt, Service, Discount, Tax,
                    CashAmt, PayType, PayAmt1, PayAmt2, PayAmt3, PayAmt4, VIPNo, ServID, UserID, POSID, Remark,
                    UpdDate) VALUES
    ('2024-03-05', '2024-03-05', '202403050012', '11:30:05', '', 720, 700, 30, 20, 33, 300, '5', 200, 100, 50, 30,
     'M001', 'S01', 'U01', '01', '', '2024-03-05 11:40:00'),
    ('2024-03-05', '2024-03-05', '240305-0007', '12:10:00', 'X', 150, 150, 0, 0, 7, 0, '', 0, 150, 0, 0,
     '', 'S02', 'U02', '02', '作廢', '2024-03-05 12:15:00'),
    ('2024-03-05', '2024-03-05', '202403050013', '13:00:00', '', 100, 100, 0, 0, 5, 100, '', 0, 0, 0, 0,
     'NOBODY', '', 'CASHIER_LONGNAME', '01', 'A本店招待貴賓今日消費全額折抵一次使用完畢請勿', '2024-03-05 13:05:00'),
    ('2024-03-05', '2024-03-05', '202403050014', '14:00:00', '', 80, 80, 0, 0, 4, 0, '', 80, 0, 0, 0,
     '', '', 'U04', '03', '', '2024-03-05 14:05:00'),
    ('2024-03-05', '2024-03-05', '2024030512345', '', '', 10, 10, 0, 0, 0, 10, '', 0, 0, 0, 0,
     '', '', 'U05', '03', '', '2024-03-05 15:00:00'),
    ('2024-03-04', '2024-03-04', '202403040001', '10:00:00', '', 90, 90, 0, 0, 4, 90, '', 0, 0, 0, 0,
     '', '', 'U06', '01', '', '2024-03-04 10:05:00');

INSERT INTO ORDERI (RefCheckNo, TypeNo, ItemCode, ItemName, PriceType, Price, Qty, Amt) VALUES
    ('202403050012', 1, 'N001', 'A特製紅燒牛肉麵加大碗加蛋加麵加辣', 'D2', 300, 2, 600),
    ('202403050012', 2, 'O001', '時價海鮮', 'D1', 80, 1, 80),
    ('202403050012', 2, 'Q001', '季節小菜', 'D', 40, 1, 40),
    ('202403050012', 3, '', '開瓶費', '1', 100, 1, 100),
    ('202403050012', 3, 'R001', '退杯', '1', -50, 1, -50),
    ('202403050012', 3, 'F001', '贈品', '1', 0, 1, 0),
    ('202403050012', 3, 'Z001', '取消品', '1', 60, 1, 60),
    ('202403050012', 3, 'Z001', '取消品', '1', 60, -1, -60),
    ('202403050012', 9, 'PT88', '商品券', '1', -100, 1, -100),
    ('202403050012', 9, 'PT90', '禮物卡', '1', -60, 1, -60),
    ('240305-0007', 1, 'C001', '咖啡', '1', 150, 1, 150),
    ('240305-0007', 1, 'C002', '蛋糕', '1', 90, 1, 90),
    ('240305-0007', 1, 'C002', '蛋糕', '1', 90, -1, -90),
    ('202403050013', 1, 'T001', '紅茶', '1', 50, 2, 100),
    ('202403050014', 1, 'T002', '綠茶', '1', 40, 2, 80),
    ('2024030512345', 1, 'W001', '水', '1', 10, 1, 10),
    ('202403040001', 1, 'T001', '紅茶', '1', 50, 1, 50);

INSERT INTO INVOICE (CheckNo, InvNo, BNo, InvAmt, DelMark, UserID, Remark, CardType, UpdDate) VALUES
    ('202403050012', 'AB00000001', '12345678', 600, '', 'INVU1', 'CARD4311222233334444', 'VISA',
     '2024-03-05 11:41:00'),
    ('202403050012', 'AB00000002', '', 105, '', '收銀員甲', '', '', '2024-03-05 11:42:00'),
    ('240305-0007', 'AB00000003', '', 150, 'X', '收銀員乙', '', '', '2024-03-05 12:20:30'),
    ('202403050014', 'AB00000004', '', 100, '', 'U04', '', '', '2024-03-05 14:05:00');
